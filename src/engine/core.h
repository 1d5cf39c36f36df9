#pragma once

#include "engine/environment.h"
#include "forward/selfforward.h"
#include "ipcheck/ipmonitor.h"
#include "lookup/weblookups.h"
#include "settings/settingsfile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace Geo {
class LocationCache;
}
namespace Insight {
class Statistics;
}
namespace Lookup {
class ReverseNameCache;
}
namespace Settings {
class IniSettings;
}
namespace Syslog {
class LogRetention;
class Reception;
class SyslogListener;
} // namespace Syslog

// The program without its face: one engine that the window and the run
// without a window both build, so that a setting, a counter or an alert that
// exists in one exists in the other. It reads config.cfg, proxy.txt,
// MY_IP.txt and corvane.ini from the program directory, creates "logfiles",
// and owns reception, the IP monitor, the allowed senders and forwarding,
// retention of the daily files, the port-scan rule and the balloons' throttle,
// the statistics' counting and the IP-change hook. The face adds what it
// shows: the window its widgets, the run without a window its lines on
// standard error.
namespace Engine {

class AlertHistory;
class Alerts;
class IpChangeHook;
class ListenerSwitch;
class LiveFeed;
class ReceivingNotice;
class SenderRules;
class StreamReception;

// What a face brings to the start-up sequence: where config.cfg's values go
// and are read back from (the window: its controls), how the start-up check
// waits and warns, and where the check-site list goes.
struct StartUpFace
{
    std::function<void(const std::optional<Settings::SavedSettings> &)> applyConfigFile;
    std::function<QByteArray()> interval;
    std::function<bool()> askMyIp;
    std::function<void()> warnNoConnection;
    IpCheck::IpMonitor::FetchWait fetchWait = IpCheck::IpMonitor::fetchHere;
    std::function<void(const QList<QByteArray> &)> fillCheckSiteList;
};

class Core : public QObject
{
    Q_OBJECT

public:
    explicit Core(Environment environment, QObject *parent = nullptr);
    ~Core() override;

    const Environment &environment() const { return m_environment; }
    QString programFile(const QString &name) const;
    // port.csv of the program directory, else the installed one.
    QString portTablePath() const;

    // Reads corvane.ini afresh and applies it; returns what is wrong with it,
    // a paragraph per problem, for a box or standard error. A file that cannot
    // be read leaves every setting at its default.
    QStringList loadSettings();
    // Applies the settings as they are held now: allowed senders, forwarding,
    // retention, the port-scan rule and the look-up sites. Returns the problems.
    QStringList applySettings();
    Settings::IniSettings &settings() { return *m_settings; }
    // Writes corvane.ini when a value has changed; throws Util::Error.
    void saveSettings() const;

    // The start-up sequence, strictly in this order: the "logfiles"
    // directory; FMyIP "0.0.0.0"; config.cfg; the listener; when an interval
    // is set, the timer, proxy.txt and the start-up IP check; the check-site
    // list from MY_IP.txt. A failing step throws, and the steps after it do not run.
    // Once the listener runs, the live feed is served where the environment
    // says; a feed that cannot be served is reported through feedProblem()
    // and stops nothing.
    void startUp(const StartUpFace &face);
    // Switches the listener off, serving what it has already received.
    void switchListenerOff();
    // A port held by another program at start is tried again every 5 seconds
    // (the window); off by default (the run without a window ends instead).
    void setRetryingHeldPort(bool retrying);

    Syslog::Reception *reception() const { return m_reception; }
    Syslog::SyslogListener *listener() const;
    IpCheck::IpMonitor *ipMonitor() const { return m_ipMonitor; }
    SenderRules *senders() const { return m_senders; }
    // Syslog over TCP and TLS, as corvane.ini's ListenTcp and ListenTls say.
    StreamReception *streams() const { return m_streams; }
    Alerts *alerts() const { return m_alerts; }
    // The alerts of this run, the last 1,000, attached windows' alerts too.
    AlertHistory *alertHistory() const { return m_alertHistory; }
    ReceivingNotice *receivingNotice() const { return m_receivingNotice; }
    LiveFeed *liveFeed() const { return m_liveFeed; }
    const Insight::Statistics &statistics() const { return *m_statistics; }
    // The location database with its cache, opened at the first call; for the
    // owner's thread only.
    Geo::LocationCache *locations();
    const std::shared_ptr<Lookup::ReverseNameCache> &reverseNames() const { return m_reverseNames; }
    const Lookup::SiteBases &lookupSites() const { return m_lookupSites; }
    // The ports the program listens on: UDP, and TCP where it listens.
    QList<Forward::ListeningEndpoint> listeningEndpoints() const;

    // Lines another run received (a window attached to the service): counted
    // and shown like this run's own, but neither saved, served nor alerted
    // on, since that run does all of that.
    void showAttachedLines(const QList<QByteArray> &lines);

Q_SIGNALS:
    // The log lines that arrived together, in arrival order, after they were
    // saved, counted and looked at by the alerts.
    void linesReceived(const QList<QByteArray> &lines);
    // corvane.ini was applied anew.
    void settingsApplied();
    // The live feed cannot be served, for this reason.
    void feedProblem(const QString &reason);

private:
    void createLogDirectory();
    void switchListenerOn();
    void setUpIpCheck(const StartUpFace &face);
    void startLiveFeed();
    void countLines(const QList<QByteArray> &lines);
    QByteArray scanLocation(const QByteArray &source);
    std::optional<QString> applyKeepDays();

    Environment m_environment;
    std::unique_ptr<Settings::IniSettings> m_settings;
    Syslog::Reception *m_reception = nullptr;
    Syslog::LogRetention *m_retention = nullptr;
    IpCheck::IpMonitor *m_ipMonitor = nullptr;
    SenderRules *m_senders = nullptr;
    Alerts *m_alerts = nullptr;
    AlertHistory *m_alertHistory = nullptr;
    IpChangeHook *m_ipChangeHook = nullptr;
    ReceivingNotice *m_receivingNotice = nullptr;
    ListenerSwitch *m_listenerSwitch = nullptr;
    LiveFeed *m_liveFeed = nullptr;
    StreamReception *m_streams = nullptr;
    std::unique_ptr<Insight::Statistics> m_statistics;
    std::unique_ptr<Geo::LocationCache> m_locations;
    std::shared_ptr<Lookup::ReverseNameCache> m_reverseNames;
    Lookup::SiteBases m_lookupSites;
};

} // namespace Engine
