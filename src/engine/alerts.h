#pragma once

#include "insight/balloonthrottle.h"
#include "insight/portscan.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

namespace Settings {
class IniSettings;
}

// The balloons at the tray icon, kept readable: hints for new lines (while
// "View hint for new entries" is ticked), port-scan alerts (while "Alert on
// port scans" is ticked) and other alerts all pass one throttle, at most one
// balloon every five seconds. A port scan that goes on after its alert is
// reported as growing, at most once a second per scan, without a balloon; the
// lines of one batch count fully before their alert is raised. Settings come from corvane.ini:
// AlertOnPortScans (default true), PortScanPorts (10), PortScanSeconds (60) and PortScanQuietMinutes (10).
namespace Engine {

// Something the user should know at once, shown beside the log: in a balloon
// and the alert history of the window, on standard error without one, and to
// every reader of the live feed.
struct Alert
{
    enum class Kind
    {
        PortScan,
        IpChange,
    };
    Kind kind = Kind::PortScan;
    QByteArray text;   // "Port scan from 203.0.113.9 (12 ports)", UTF-8
    QByteArray source; // a port scan's source
    int ports = 0;     // the ports it reached
    QByteArray oldIP;  // a change of the public address
    QByteArray newIP;
    // A port scan's country and network, UTF-8; empty without location data.
    // (Initialised, so that a brace list may leave it and what follows out.)
    QByteArray location{};
    // A port scan already alerted on that reached more ports: it updates the
    // scan's entry in the alert history and shows no balloon.
    bool growing = false;

    bool operator==(const Alert &) const = default;
};

class Alerts : public QObject
{
    Q_OBJECT

public:
    // `settings` must outlive the object; `msecs` is a monotonic clock; at most
    // one balloon per `intervalMs`.
    Alerts(Settings::IniSettings *settings, std::function<qint64()> msecs, qint64 intervalMs = 5000,
           QObject *parent = nullptr);

    // Whether a balloon announces new lines ("View hint for new entries");
    // never until set.
    void setViewHint(std::function<bool()> viewHint);
    // The country and network of a scanning address for its alert, empty when
    // unknown; nothing until set.
    using Locator = std::function<QByteArray(const QByteArray &source)>;
    void setLocator(Locator locator);

    // Takes the tick and the thresholds from the settings.
    void loadSettings();

    bool portScanAlerts() const;
    // The tick "Alert on port scans"; stored in the settings.
    void setPortScanAlerts(bool on);

    // The lines that arrived together, in arrival order.
    void linesReceived(const QList<QByteArray> &lines);
    // An alert that is not about a line (a new public address, say), or one
    // that another run raised.
    void raise(const Alert &alert);

    // How long the growth of a scan is gathered before it is reported.
    static constexpr int growthIntervalMs = 1000;

Q_SIGNALS:
    // Every alert as it is raised, whatever the balloons' throttle does, and
    // every growth of a scan already alerted on.
    void alertRaised(const Engine::Alert &alert);
    void balloonDue(const QByteArray &title, const QByteArray &text);

private:
    void observeScans(const QList<QByteArray> &lines);
    Alert scanAlert(const Insight::PortScanAlert &scan) const;
    void reportGrowth();
    void record(const Alert &alert);
    void showDue();

    Settings::IniSettings *m_settings;
    std::function<bool()> m_viewHint = [] {
        return false;
    };
    Locator m_locator = [](const QByteArray &) {
        return QByteArray();
    };
    std::function<qint64()> m_msecs;
    bool m_portScanAlerts = true;
    Insight::PortScanDetector m_portScans;
    Insight::BalloonThrottle m_throttle;
    QTimer m_timer;
    // The port counts of growing scans not yet reported, by source.
    QHash<QByteArray, int> m_growth;
    QTimer m_growthTimer;
};

} // namespace Engine
