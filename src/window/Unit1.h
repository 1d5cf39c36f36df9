#pragma once

#include "engine/environment.h"

#include <QByteArray>
#include <QWidget>
#include <chrono>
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

namespace AlertView {
class AlertHistoryWindow;
}
namespace Commands {
class LineCommands;
}
namespace DayView {
class DayOpener;
}
namespace History {
class LineNumber;
struct SearchSource;
} // namespace History
namespace HistoryView {
class SearchWindow;
}
namespace Engine {
class Core;
struct StartUpFace;
} // namespace Engine
namespace Settings {
struct SavedSettings;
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

class AttachedView;
class EarlierToday;
class StatusStrip;

// The program's one window: the settings strip, the log list and the status
// strip, the face of the engine that receives, saves and checks. It owns every
// widget and wires them with explicit connects; each handler reads the
// widgets, calls the engine or the line commands and writes the widgets back.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(Engine::Environment environment, QWidget *parent = nullptr);
    ~TForm1() override;

    // The start-up sequence; run once by the program entry before the window shows.
    void FormCreate();
    // Instead of FormCreate(): the window shows the lines, status and alerts
    // of the run serving its feed at `feedPath`, and binds no port.
    void attachTo(const QString &feedPath, std::chrono::milliseconds retryInterval = std::chrono::seconds(3));
    AttachedView *attachedView() const { return m_attachedView; }

    QByteArray FMyIP() const;
    Engine::Core *engine() const { return m_engine; }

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
    void connectStatusStrip();
    void showOlderLinesNotice();
    Engine::StartUpFace startUpFace();
    void applyConfigFile(const std::optional<Settings::SavedSettings> &settings);
    void fillCheckSiteList(const QList<QByteArray> &sites);
    void applyViewSettings();
    void applyListBudget();
    Settings::ViewSettings viewSettings() const;
    Settings::SavedSettings savedSettings() const;
    void storeWindowPlacements();
    void connectGuarded(QAction *action, void (TForm1::*handler)());
    void placeDayWindow(QWidget *day);
    Statistics::StatisticsWindow *statisticsWindow();
    void showStatistics();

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
    void DNSQuery1Click();
    void AcceptOnlySender1Click();
    void OpenDay1Click();

    // Searching every day, exporting and today's earlier lines (formhistory.cpp).
    void createHistoryActions();
    void SearchDays1Click();
    HistoryView::SearchWindow *searchWindow();
    void exportLines(QWidget *window, const QList<QByteArray> &lines, const QString &name);
    void openFoundLine(const History::SearchSource &source, History::LineNumber line, const QByteArray &text);
    void noteEarlierToday();
    void loadEarlierToday();

    // The Preferences dialog and "Close to tray" (formpreferences.cpp).
    void Preferences1Click();
    void takeAppliedPreferences();
    bool hideToTrayInstead(QCloseEvent *event);

    // Where a source comes from (formlocation.cpp): "Source info…", the
    // history of a source or port, the country in the list's tooltip and
    // compact view, and the age of the location data.
    void createLocationItems();
    void SourceInfo1Click();
    void openHistory(const QByteArray &field);
    void showCompactCountry(bool show);
    QString locationDataSentence();

    // The alert history, its notice in the strip and the menus' shortcuts (formalerts.cpp).
    void createAlertActions();
    void assignShortcuts();
    void connectAlertNotice();
    void showAlertNotice();
    AlertView::AlertHistoryWindow *alertHistoryWindow();
    void AlertHistory1Click();
    void storeAlertWindowPlacement();

    void runRouterScript(const QString &scriptName, const QString &question);
    void showMessage(const QByteArray &text);

    Engine::Core *m_engine = nullptr;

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
    QAction *CompactView1 = nullptr;
    QAction *CompactCountry1 = nullptr;
    QAction *AlertOnPortScans1 = nullptr;
    QAction *Preferences1 = nullptr;

    std::unique_ptr<Commands::LineCommands> m_lineCommands;
    std::unique_ptr<DayView::DayOpener> m_dayOpener;
    Statistics::StatisticsWindow *m_statisticsWindow = nullptr;
    HistoryView::SearchWindow *m_searchWindow = nullptr;
    AlertView::AlertHistoryWindow *m_alertWindow = nullptr;
    qint64 m_alertsSeen = 0; // alerts in the history when it was last looked at
    EarlierToday *m_earlierToday = nullptr;
    Tray::CoolTrayIcon *CoolTrayIcon1 = nullptr;
    Viewer::LogFollower *m_follower = nullptr;
    AttachedView *m_attachedView = nullptr;
    bool m_trayHintPending = false;
    bool m_endingOnSignal = false;
    int m_exitCode = 0;
};

} // namespace Window
