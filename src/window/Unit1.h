#pragma once

#include "common/localclock.h"
#include "common/regionaltime.h"
#include "lookup/advancedinfo.h"
#include "lookup/dns.h"
#include "lookup/weblookups.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace Syslog {
class LogRetention;
class Reception;
class SyslogListener;
} // namespace Syslog

namespace IpCheck {
class IpMonitor;
}

namespace Lookup {
class ReverseNameCache;
}

namespace Commands {
class LineCommands;
}

namespace DayView {
class DayOpener;
}

namespace Engine {
class Alerts;
class IpChangeHook;
class ReceivingNotice;
} // namespace Engine

namespace Settings {
class IniSettings;
struct ViewSettings;
} // namespace Settings

namespace Statistics {
class StatisticsWindow;
}

namespace Tray {
class CoolTrayIcon;
}

namespace Viewer {
class FindBar;
class LogFollower;
class LogListView;
} // namespace Viewer

namespace Window {

class AboutBox;
class SendersControl;
class StatusStrip;

// What the window takes from its surroundings, so tests can pin it: the
// program directory, the clock, the regional formats and the syslog port.
struct FormEnvironment
{
    QString programDir;
    std::function<QDateTime()> clock = [local = std::make_shared<Util::LocalClock>()] {
        return local->now();
    };
    Util::RegionalFormats formats;
    quint16 syslogPort = 514;
    Lookup::ReverseLookupFunction reverseLookup = &Lookup::ReverseLookup;
    // The command that starts this copy again (for the autostart entry); empty: the executable alone.
    QStringList startCommand;
};

// The program's one window: the settings strip, the log list and the status
// strip. It owns every component and wires them with explicit connects; each
// handler reads the widgets, calls the core and writes the widgets back.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(FormEnvironment environment, QWidget *parent = nullptr);
    ~TForm1() override;

    // The start-up sequence; run once by the program entry before the window shows.
    void FormCreate();

    QByteArray FMyIP() const;

    // From now on a close comes from a termination signal: a settings file that
    // cannot be written is reported on standard error instead of in a box, and
    // the window closes all the same, with exit code 1.
    void setEndingOnSignal();

    // The program is ending: a network wait in progress ends at once, and its
    // result is dropped.
    void abortNetworkWaits();

Q_SIGNALS:
    // The window has closed for good: the program ends with `exitCode`.
    void closed(int exitCode);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void createPopupMenu1();
    void createPopupMenu2();
    void createComponents();
    void connectHandlers();
    void applyConfigFile();
    void applyIpCheckSetup();
    void fillCheckSiteList();
    void loadIniSettings();
    void switchListenerOn();

    // Handlers, named after their component and event.
    bool FormClose();
    void IdSyslogServer1Syslog(const QList<QByteArray> &lines);
    void IdSyslogServer1Overload(quint64 lost);
    void Button1Click();
    void Button2Click();
    void ExitProgram1Click();
    void Clearall1Click();
    void ClearSelectef1Click();
    void Save1Click();
    void ListBox1Click();
    void CheckBox3Click();
    void CoolTrayIcon1Click();
    void CoolTrayIcon1MouseMove();
    void scheduleTrayHint();
    void ConnectRouter1Click();
    void DisconnectRouter1Click();
    void AdvancedInfo1Click();
    void PortInfo1Click();
    void DNSQuery1Click();
    void Whois1Click();
    void I1Click();
    void ProtoPortSite1Click();
    void PortQuerySite1Click();
    void PortReportSite1Click();
    void PortGuideSite1Click();
    void Callall1Click();
    void AcceptOnlySender1Click();
    void OpenDay1Click();
    Settings::ViewSettings viewSettings() const;

    void runRouterScript(const QString &scriptName, const QString &question);
    void showMessage(const QByteArray &text);
    QString programFile(const QString &name) const;

    FormEnvironment m_environment;

    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Panel3 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QComboBox *Edit2 = nullptr;
    QLabel *Label2 = nullptr;
    Viewer::LogListView *ListBox1 = nullptr;
    Viewer::FindBar *m_findBar = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *lbl1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    StatusStrip *StatusStrip1 = nullptr;

    QMenu *PopupMenu1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *m_coloursTick = nullptr;
    QAction *AlertOnPortScans1 = nullptr;

    // corvane.ini: the settings beside config.cfg's six lines.
    std::unique_ptr<Settings::IniSettings> m_iniSettings;
    Lookup::SiteBases m_lookupSites;
    Syslog::Reception *m_reception = nullptr;
    Syslog::LogRetention *m_logRetention = nullptr;
    Syslog::SyslogListener *IdSyslogServer1 = nullptr;
    SendersControl *m_senders = nullptr;
    IpCheck::IpMonitor *m_ipMonitor = nullptr;
    // Shared with look-ups still running on a worker.
    std::shared_ptr<Lookup::ReverseNameCache> m_reverseNames;
    std::unique_ptr<Commands::LineCommands> m_lineCommands;
    std::unique_ptr<DayView::DayOpener> m_dayOpener;
    Engine::IpChangeHook *m_ipChangeHook = nullptr;
    Engine::Alerts *m_alerts = nullptr;
    Statistics::StatisticsWindow *m_statisticsWindow = nullptr;
    Tray::CoolTrayIcon *CoolTrayIcon1 = nullptr;
    Viewer::LogFollower *m_follower = nullptr;
    Engine::ReceivingNotice *m_receivingNotice = nullptr;
    bool m_trayHintPending = false;
    bool m_endingOnSignal = false;
    int m_exitCode = 0;
};

} // namespace Window
