/*
 * The program's main window: it builds the engine, the controls, the menus and the tray icon,
 * shows each batch of received log lines in the list, and runs the menu commands on those lines.
 * The constructor's steps depend on one another, since later steps use controls and menus made by
 * earlier ones. FormCreate loads the settings and starts the engine. closeEvent and FormClose
 * store the settings and switch the listener off. The engine (m_engine) is shared by all handlers,
 * and ListBox1 is the list every line command works on. The statistics window is made only when it
 * is first asked for.
 */
#include "window/Unit1.h"

#include "commands/errorbox.h"
#include "commands/linecommands.h"
#include "commands/lookupsites.h"
#include "commands/messagebox.h"
#include "common/displaytext.h"
#include "common/error.h"
#include "common/textfile.h"
#include "common/workerwait.h"
#include "dayview/dayopener.h"
#include "engine/alerts.h"
#include "engine/core.h"
#include "engine/receivingnotice.h"
#include "engine/senderrules.h"
#include "engine/system/routerscript.h"
#include "ipcheck/ipmonitor.h"
#include "lookup/reversenamecache.h"
#include "settings/inisettings.h"
#include "settings/viewsettings.h"
#include "statistics/statisticswindow.h"
#include "syslog/listening/listener.h"
#include "syslog/listening/reception.h"
#include "syslog/logline.h"
#include "tray/imagelist.h"
#include "tray/trayicon.h"
#include "viewer/findbar.h"
#include "viewer/logfollower.h"
#include "viewer/loglistmodel.h"
#include "viewer/loglistview.h"
#include "window/formcontrols.h"
#include "window/parts/aboutbox.h"
#include "window/parts/placement.h"
#include "window/parts/savedlist.h"
#include "window/parts/sendersnotice.h"
#include "window/parts/statusstrip.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace Window {

namespace {

// Latin-1 maps each byte to exactly one character, so bytes survive a round trip through toBytes
// unchanged.
QString fromBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// Characters above U+00FF have no Latin-1 byte and become '?' in Qt's conversion.
QByteArray toBytes(const QString &text)
{
    return text.toLatin1();
}

} // namespace

TForm1::TForm1(Engine::Environment environment, QWidget *parent)
    : QWidget(parent), m_engine(new Engine::Core(std::move(environment), this))
{
    // A window started while another program holds the port receives once it is freed.
    m_engine->setRetryingHeldPort(true);
    // Runs first because LineCommands below takes ListBox1, and the menus and handlers use the
    // controls it makes.
    createControls();
    // The lambdas capture the engine pointer and ask it at each call, so the port table path and
    // look-up sites follow settings applied later.
    m_lineCommands = std::make_unique<Commands::LineCommands>(
        ListBox1, this, [engine = m_engine] { return engine->portTablePath(); }, m_engine->reverseNames(),
        [engine = m_engine] { return engine->lookupSites(); });
    createHistoryActions();
    createPopupMenu1();
    createPopupMenu2();
    createAlertActions();
    // Must follow createPopupMenu2, because the tray icon gets PopupMenu2, and precede
    // connectHandlers, which connects CoolTrayIcon1 and m_follower's list.
    createComponents();
    connectHandlers();
}

TForm1::~TForm1() = default;

void TForm1::createComponents()
{
    const Engine::Environment &environment = m_engine->environment();
    m_dayOpener = std::make_unique<DayView::DayOpener>(this, environment.programDir, environment.clock,
                                                       environment.formats,
                                                       [this](QWidget *day) { placeDayWindow(day); });
    // The monitor reads the check box and the edit's text each time it asks, not once here.
    m_engine->ipMonitor()->setControls([this] { return CheckBox3->isChecked(); },
                                       [this] { return toBytes(Edit2->currentText()); });
    m_engine->alerts()->setViewHint([this] { return CheckBox2->isChecked(); });

    CoolTrayIcon1 = new Tray::CoolTrayIcon(this);
    CoolTrayIcon1->setObjectName(QStringLiteral("CoolTrayIcon1"));
    CoolTrayIcon1->setIconList(Tray::ImageList1());
    CoolTrayIcon1->setIconIndex(0);
    CoolTrayIcon1->setPopupMenu(PopupMenu2);
    CoolTrayIcon1->setMinimizeToTray(true);
    CoolTrayIcon1->attachMainWindow(this);

    m_follower = new Viewer::LogFollower(ListBox1);
    // While the window waits for the network or the resolver, the cursor says so.
    Util::setWaitIndicator([](bool waiting) {
        // Qt keeps override cursors on a stack, so every true call needs a later false call to
        // restore the cursor.
        if (waiting)
            QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        else
            QGuiApplication::restoreOverrideCursor();
    });
}

void TForm1::connectHandlers()
{
    Syslog::Reception *reception = m_engine->reception();
    IpCheck::IpMonitor *ipMonitor = m_engine->ipMonitor();
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(CheckBox3, &QCheckBox::toggled, this, &TForm1::CheckBox3Click);
    connect(CheckBox1, &QCheckBox::toggled, reception, &Syslog::Reception::setSaving);
    connect(m_engine, &Engine::Core::linesReceived, this, &TForm1::IdSyslogServer1Syslog);
    connect(m_engine->listener(), &Syslog::SyslogListener::overloadLossChanged, this,
            &TForm1::IdSyslogServer1Overload);
    connect(ListBox1, &Viewer::LogListView::selectionChangedByUser, this, &TForm1::ListBox1Click);
    // The view hands over a global position, which popup() opens PopupMenu1 at directly.
    connect(ListBox1, &Viewer::LogListView::popupRequested, PopupMenu1,
            [this](const QPoint &at) { PopupMenu1->popup(at); });
    connect(CoolTrayIcon1, &Tray::CoolTrayIcon::click, this, &TForm1::CoolTrayIcon1Click);
    connect(CoolTrayIcon1, &Tray::CoolTrayIcon::iconShown, this, &TForm1::CoolTrayIcon1MouseMove);
    connect(ipMonitor, &IpCheck::IpMonitor::statusTextChanged, Label3,
            [this](const QByteArray &text) { setLabelText(Label3, fromBytes(text)); });
    connect(ipMonitor, &IpCheck::IpMonitor::iconIndexChanged, CoolTrayIcon1,
            &Tray::CoolTrayIcon::setIconIndex);
    // A new own address runs the same handler the clear commands call after they change the list.
    connect(ipMonitor, &IpCheck::IpMonitor::myIpChanged, this, &TForm1::CoolTrayIcon1MouseMove);
    connect(AlertOnPortScans1, &QAction::toggled, m_engine->alerts(), &Engine::Alerts::setPortScanAlerts);
    // Each balloon replaces the one before.
    connect(m_engine->alerts(), &Engine::Alerts::balloonDue, CoolTrayIcon1,
            [this](const QByteArray &title, const QByteArray &text) {
                CoolTrayIcon1->ShowBalloon(title, text, Tray::BalloonKind::Information, 10);
            });
    // Two handlers on one signal: applying settings re-captions the port site items and also
    // reapplies the list's memory budget.
    connect(m_engine, &Engine::Core::settingsApplied, PopupMenu1,
            [this] { Commands::captionPortSiteItems(PopupMenu1, m_engine->lookupSites()); });
    connect(m_engine, &Engine::Core::settingsApplied, this, &TForm1::applyListBudget);
    connectStatusStrip();
    connectAlertNotice();
}

QByteArray TForm1::FMyIP() const
{
    return m_engine->ipMonitor()->myIP();
}

void TForm1::abortNetworkWaits()
{
    m_engine->ipMonitor()->abort();
}

void TForm1::showMessage(const QByteArray &text)
{
    Commands::MessageBox(Util::displayMultiLineText(text), this).exec();
}

// ---- Start-up and shut-down ------------------------------------------------

// corvane.ini applies from the first datagram, but a box about it waits until
// the listener runs: lines keep arriving while it is open, also at an
// unattended start in the tray.
void TForm1::FormCreate()
{
    // The problems are kept here and shown only at the end, after startUp.
    const QStringList settingsProblems = m_engine->loadSettings();
    applyViewSettings();
    rememberPlacement(this, m_engine->settings(), Settings::Keys::MainWindowPlacement);
    noteEarlierToday(); // before the listener adds to today's file
    // startUp runs inside Commands::guarded, and the listener check below runs whether or not it
    // completed.
    Commands::guarded([this] { m_engine->startUp(startUpFace()); });
    // An inactive listener with no notice text would show no reason at all, so this sets one. A
    // reason that startUp already set is kept.
    if (!m_engine->listener()->isActive() && m_engine->receivingNotice()->text().isEmpty())
        m_engine->receivingNotice()->setNotReceiving(
            QStringLiteral("start-up stopped before the listener started"));
    if (settingsProblems.isEmpty())
        return;
    // Nobody may be there to answer a box while the program ends on a signal.
    const QString problems = settingsProblems.join(QStringLiteral("\n\n"));
    if (m_endingOnSignal)
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(Util::programTitle), qUtf8Printable(problems));
    else
        Commands::showErrorBox(problems, this);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A close that only hides to the tray returns here, without saving anything or switching the
    // listener off.
    if (hideToTrayInstead(event))
        return;
    // A failed save, outside a signal, ignores the event so the window stays open with its lines.
    if (!FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    CoolTrayIcon1->setIconVisible(false);
    // Carries m_exitCode, which FormClose sets to 1 when a write fails during a termination
    // signal.
    Q_EMIT closed(m_exitCode);
}

void TForm1::setEndingOnSignal()
{
    m_endingOnSignal = true;
}

// Writes config.cfg and switches the listener off on every path; a failed
// write shows the error box and keeps the window open. On a termination signal
// nobody may be there to answer a box (a logout): the reason goes to standard
// error and the program ends all the same, with exit status 1.
bool TForm1::FormClose()
{
    // The view settings and placements go into the engine's settings first, so saveSettings below
    // writes them too.
    viewSettings().write(m_engine->settings());
    storeWindowPlacements();
    storeAlertWindowPlacement();

    QString failure;
    // Both writes share one try: if config.cfg fails, saveSettings is skipped and only the first
    // error is reported.
    try {
        Settings::writeConfigFile(m_engine->programFile(QStringLiteral("config.cfg")),
                                  Settings::configFileContent(savedSettings()));
        m_engine->saveSettings();
    } catch (const Util::Error &error) {
        failure = error.message();
    }
    // Outside the try, so the listener stops whether the writes succeeded or not.
    m_engine->switchListenerOff();
    if (failure.isEmpty())
        return true;
    if (m_endingOnSignal) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(Util::programTitle), qUtf8Printable(failure));
        m_exitCode = 1;
        return true;
    }
    Commands::showErrorBox(failure);
    return false;
}

// ---- The log ---------------------------------------------------------------

// The log lines that arrived together, in arrival order, already in the daily
// log file when saving is on: they go to the list and the status label.
void TForm1::IdSyslogServer1Syslog(const QList<QByteArray> &lines)
{
    // The whole batch goes to the list in one call.
    ListBox1->appendLines(lines);
    for (const QByteArray &line : lines) {
        // Each line that has a caption overwrites the label. With two such lines in a batch, the
        // label shows the second one's caption.
        if (const auto caption = Syslog::announcedAddressCaption(line))
            setLabelText(lbl1, fromBytes(*caption));
    }
    // Set after every batch. By the view's rule the extent still grows past 1500 pixels to the
    // widest line drawn.
    ListBox1->setHorizontalExtent(1500);
    scheduleTrayHint();
}

void TForm1::Button1Click()
{
    close();
}

void TForm1::ExitProgram1Click()
{
    close();
}

void TForm1::Button2Click()
{
    AboutBox box(this);
    box.setLocationData(locationDataSentence());
    box.exec();
}

void TForm1::Clearall1Click()
{
    ListBox1->clearAll();
    CoolTrayIcon1MouseMove();
}

void TForm1::ClearSelectef1Click()
{
    ListBox1->clearSelectedLines();
    CoolTrayIcon1MouseMove();
}

void TForm1::Save1Click()
{
    // The file name is made from the engine's clock, under the program's directory.
    const QString path = m_engine->programFile(savedListFileName(m_engine->environment().clock()));
    // Every line, also those the find bar hides.
    const Viewer::LogListModel *lines = ListBox1->logModel();
    QByteArray content;
    // Reads the model rather than the view, so lines hidden by the find bar are saved. Three lines
    // give three lines, each ending in CRLF.
    for (int row = 0; row < lines->lineCount(); ++row)
        content += lines->line(row) + "\r\n";
    Util::writeWholeFile(path, content);
    showMessage("Sylog was save:\r\n" + path.toLocal8Bit());
}

void TForm1::ListBox1Click()
{
    // itemIndex() is -1 without a focused line, and lineAt(-1) fails, so this check has to come
    // first.
    const int index = ListBox1->itemIndex();
    if (index < 0)
        return;
    const QByteArray text = ListBox1->lineAt(index);
    // An empty line leaves the current hint in place.
    if (!text.isEmpty())
        ListBox1->setHint(text);
}

void TForm1::CheckBox3Click()
{
    m_engine->ipMonitor()->setChecking(CheckBox3->isChecked());
}

// ---- Tray icon and router scripts --------------------------------------------

void TForm1::CoolTrayIcon1Click()
{
    CoolTrayIcon1->ShowMainWindow();
    // Each click flips the icon's visibility after showing the main window.
    CoolTrayIcon1->setIconVisible(!CoolTrayIcon1->iconVisible());
}

void TForm1::ConnectRouter1Click()
{
    runRouterScript(QStringLiteral("connect.cmd"), QStringLiteral("Connect? Are you sure?"));
}

void TForm1::DisconnectRouter1Click()
{
    runRouterScript(QStringLiteral("disconnect.cmd"), QStringLiteral("Disconnect? Are you sure?"));
}

void TForm1::runRouterScript(const QString &scriptName, const QString &question)
{
    const QString path = Engine::RouterScript::path(m_engine->environment().programDir, scriptName);
    // A missing script is reported and the confirmation question is never asked.
    if (!Engine::RouterScript::exists(path)) {
        showMessage(toBytes(scriptName) + " not found");
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Description"), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("RouterScriptBox"));
    // Only Yes starts the script; No or closing the box does nothing.
    if (box.exec() == QMessageBox::Yes)
        Engine::RouterScript::start(path);
}

// ---- Line analysis and look-ups ----------------------------------------------

void TForm1::DNSQuery1Click()
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("DnsQueryDialog"));
    dialog.setWindowTitle(QStringLiteral("DNS information"));
    dialog.setLabelText(QStringLiteral("Write here the IP"));
    dialog.setTextValue(QString());
    // A cancelled dialog leaves the address empty, and that empty text is still looked up.
    const QString address = dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
    // The look-up runs on a worker. The name is shown only when runOnWorker returns a value.
    const auto name = Util::runOnWorker<QByteArray>(
        [text = toBytes(address), names = m_engine->reverseNames()] { return names->lookup(text); });
    if (name)
        showMessage(*name);
}

void TForm1::OpenDay1Click()
{
    m_dayOpener->open(*m_lineCommands, viewSettings(), m_engine->lookupSites());
}

void TForm1::AcceptOnlySender1Click()
{
    // Does nothing when selectedLine() gives no line.
    if (const auto line = m_lineCommands->selectedLine())
        m_engine->senders()->acceptOnlySenderOf(*line);
}

// Made when first asked for: the location data it shows is opened then, not at start.
Statistics::StatisticsWindow *TForm1::statisticsWindow()
{
    // The connections are made inside this branch, so they are made once, together with the
    // window.
    if (!m_statisticsWindow) {
        const Engine::Environment &environment = m_engine->environment();
        m_statisticsWindow = new Statistics::StatisticsWindow(
            m_engine->statistics(), m_engine->reverseNames(), m_engine->portTablePath(),
            m_engine->locations(), environment.clock, this);
        rememberPlacement(m_statisticsWindow, m_engine->settings(),
                          Settings::Keys::StatisticsWindowPlacement);
        connect(m_statisticsWindow, &Statistics::StatisticsWindow::findRequested, m_findBar,
                &Viewer::FindBar::findText);
        connect(m_statisticsWindow, &Statistics::StatisticsWindow::historyRequested, this,
                &TForm1::openHistory);
    }
    return m_statisticsWindow;
}

void TForm1::showStatistics()
{
    // Show, raise and activate bring back a window that is hidden, covered or inactive.
    Statistics::StatisticsWindow *window = statisticsWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace Window
