#include "window/Unit1.h"

#include "commands/errorbox.h"
#include "commands/linecommands.h"
#include "commands/lookupsites.h"
#include "commands/messagebox.h"
#include "commands/workerwait.h"
#include "common/displaytext.h"
#include "common/error.h"
#include "common/strictint.h"
#include "common/textfile.h"
#include "dayview/dayopener.h"
#include "engine/alerts.h"
#include "engine/ipchangehook.h"
#include "engine/receivingnotice.h"
#include "engine/routerscript.h"
#include "ipcheck/bounds.h"
#include "ipcheck/ipmonitor.h"
#include "lookup/dns.h"
#include "lookup/reversenamecache.h"
#include "lookup/weblookups.h"
#include "settings/inisettings.h"
#include "settings/settingsfile.h"
#include "settings/viewsettings.h"
#include "statistics/statisticswindow.h"
#include "syslog/listener.h"
#include "syslog/logline.h"
#include "syslog/logretention.h"
#include "syslog/reception.h"
#include "syslog/udpsocket.h"
#include "tray/imagelist.h"
#include "tray/trayicon.h"
#include "viewer/findbar.h"
#include "viewer/logfollower.h"
#include "viewer/loglistview.h"
#include "window/aboutbox.h"
#include "window/formcontrols.h"
#include "window/savedlist.h"
#include "window/senderscontrol.h"
#include "window/statusstrip.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <sys/socket.h>

namespace Window {

namespace {

QString fromBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QByteArray toBytes(const QString &text)
{
    return text.toLatin1();
}

} // namespace

TForm1::TForm1(FormEnvironment environment, QWidget *parent)
    : QWidget(parent), m_environment(std::move(environment))
{
    createControls();
    createPopupMenu1();
    createPopupMenu2();
    createComponents();
    connectHandlers();
}

TForm1::~TForm1() = default;

void TForm1::createComponents()
{
    m_iniSettings = std::make_unique<Settings::IniSettings>(programFile(QStringLiteral("corvane.ini")));
    m_reception = new Syslog::Reception(m_environment.syslogPort, m_environment.programDir,
                                        m_environment.clock, m_environment.formats, this);
    IdSyslogServer1 = m_reception->listener();
    m_logRetention = new Syslog::LogRetention(m_environment.programDir, m_environment.clock, this);
    m_senders = new SendersControl(IdSyslogServer1, StatusStrip1, *m_iniSettings, this);

    m_reverseNames = std::make_shared<Lookup::ReverseNameCache>(m_environment.reverseLookup);
    m_lineCommands = std::make_unique<Commands::LineCommands>(
        ListBox1, this, m_environment.programDir, m_reverseNames, [this] { return m_lookupSites; });
    m_dayOpener = std::make_unique<DayView::DayOpener>(this, m_environment.programDir, m_environment.clock,
                                                       m_environment.formats);
    m_ipMonitor =
        new IpCheck::IpMonitor(m_environment.programDir, m_environment.clock, m_environment.formats, this);
    m_ipMonitor->setObjectName(QStringLiteral("IpMonitor"));
    m_ipChangeHook = new Engine::IpChangeHook(m_environment.programDir, this);
    m_statisticsWindow =
        new Statistics::StatisticsWindow(programFile(QStringLiteral("port.csv")), m_environment.clock, this);
    m_alerts = new Engine::Alerts(
        m_iniSettings.get(), [this] { return CheckBox2->isChecked(); },
        [] { return QDeadlineTimer::current().deadline(); }, 5000, this);
    m_ipMonitor->setControls([this] { return CheckBox3->isChecked(); },
                             [this] { return toBytes(Edit2->currentText()); });

    CoolTrayIcon1 = new Tray::CoolTrayIcon(this);
    CoolTrayIcon1->setObjectName(QStringLiteral("CoolTrayIcon1"));
    CoolTrayIcon1->setIconList(Tray::ImageList1());
    CoolTrayIcon1->setIconIndex(0);
    CoolTrayIcon1->setPopupMenu(PopupMenu2);
    CoolTrayIcon1->setMinimizeToTray(true);
    CoolTrayIcon1->attachMainWindow(this);

    m_follower = new Viewer::LogFollower(ListBox1);
    m_receivingNotice = new Engine::ReceivingNotice(this);
}

void TForm1::connectHandlers()
{
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(CheckBox3, &QCheckBox::toggled, this, &TForm1::CheckBox3Click);
    connect(CheckBox1, &QCheckBox::toggled, m_reception, &Syslog::Reception::setSaving);
    connect(m_reception, &Syslog::Reception::linesReceived, this, &TForm1::IdSyslogServer1Syslog);
    connect(m_reception, &Syslog::Reception::savingFailureChanged, StatusStrip1,
            [this](const QString &reason) {
                StatusStrip1->setNotice(
                    StatusStrip::Topic::DailyLog,
                    reason.isEmpty() ? QString() : QStringLiteral("Not saved to logfiles: ") + reason);
            });
    connect(IdSyslogServer1, &Syslog::SyslogListener::overloadLossChanged, this,
            &TForm1::IdSyslogServer1Overload);
    connect(ListBox1, &Viewer::LogListView::selectionChangedByUser, this, &TForm1::ListBox1Click);
    connect(ListBox1, &Viewer::LogListView::popupRequested, PopupMenu1,
            [this](const QPoint &at) { PopupMenu1->popup(at); });
    connect(CoolTrayIcon1, &Tray::CoolTrayIcon::click, this, &TForm1::CoolTrayIcon1Click);
    connect(CoolTrayIcon1, &Tray::CoolTrayIcon::iconShown, this, &TForm1::CoolTrayIcon1MouseMove);
    connect(m_ipMonitor, &IpCheck::IpMonitor::statusTextChanged, Label3,
            [this](const QByteArray &text) { setLabelText(Label3, fromBytes(text)); });
    connect(m_ipMonitor, &IpCheck::IpMonitor::iconIndexChanged, CoolTrayIcon1,
            &Tray::CoolTrayIcon::setIconIndex);
    connect(m_ipMonitor, &IpCheck::IpMonitor::myIpChanged, this, &TForm1::CoolTrayIcon1MouseMove);

    connect(m_follower, &Viewer::LogFollower::noticeChanged, StatusStrip1,
            [this](const QString &text) { StatusStrip1->setNotice(StatusStrip::Topic::Follow, text); });
    connect(m_receivingNotice, &Engine::ReceivingNotice::textChanged, StatusStrip1,
            [this](const QString &text) { StatusStrip1->setNotice(StatusStrip::Topic::Receiving, text); });
    connect(m_reception, &Syslog::Reception::linesReceived, m_receivingNotice,
            [this](const QList<QByteArray> &lines) { m_receivingNotice->linesArrived(lines.size()); });
    connect(StatusStrip1, &StatusStrip::noticeClicked, m_follower, [this](StatusStrip::Topic topic) {
        if (topic == StatusStrip::Topic::Follow)
            m_follower->resume();
    });
    connect(m_ipMonitor, &IpCheck::IpMonitor::myIpChanged, m_ipChangeHook,
            &Engine::IpChangeHook::myIpChanged);
    connect(m_ipChangeHook, &Engine::IpChangeHook::balloonRequested, m_alerts, &Engine::Alerts::alert);
    connect(m_reception, &Syslog::Reception::linesReceived, m_statisticsWindow,
            &Statistics::StatisticsWindow::linesReceived);
    for (const char *item : {"Statistics1", "Statistics2"})
        connect(findChild<QAction *>(QLatin1String(item)), &QAction::triggered, m_statisticsWindow, [this] {
            m_statisticsWindow->show();
            m_statisticsWindow->raise();
            m_statisticsWindow->activateWindow();
        });
    connect(m_statisticsWindow, &Statistics::StatisticsWindow::findRequested, m_findBar,
            &Viewer::FindBar::findText);
    connect(AlertOnPortScans1, &QAction::toggled, m_alerts, &Engine::Alerts::setPortScanAlerts);
    // Each balloon replaces the one before.
    connect(m_alerts, &Engine::Alerts::balloonDue, CoolTrayIcon1,
            [this](const QByteArray &title, const QByteArray &text) {
                CoolTrayIcon1->ShowBalloon(title, text, Tray::BalloonKind::Information, 10);
            });
}

QByteArray TForm1::FMyIP() const
{
    return m_ipMonitor->myIP();
}

void TForm1::abortNetworkWaits()
{
    m_ipMonitor->abort();
}

QString TForm1::programFile(const QString &name) const
{
    return QDir(m_environment.programDir).filePath(name);
}

void TForm1::showMessage(const QByteArray &text)
{
    Commands::MessageBox(Util::displayMultiLineText(text), this).exec();
}

// ---- Start-up and shut-down ------------------------------------------------

void TForm1::FormCreate()
{
    loadIniSettings();
    try {
        if (!QFileInfo(programFile(QStringLiteral("logfiles"))).isDir() &&
            !QDir(m_environment.programDir).mkdir(QStringLiteral("logfiles")))
            throw Util::Error(QStringLiteral("Cannot create directory \"%1\".")
                                  .arg(programFile(QStringLiteral("logfiles"))));
        m_ipMonitor->setMyIP(QByteArrayLiteral("0.0.0.0"));
        applyConfigFile();
        switchListenerOn();
        applyIpCheckSetup();
        fillCheckSiteList();
    } catch (...) {
        Commands::showCurrentException();
    }
    // An error before the listener leaves it off: the strip says so too.
    if (!IdSyslogServer1->isActive() && m_receivingNotice->text().isEmpty())
        m_receivingNotice->setNotReceiving(QStringLiteral("start-up stopped before the listener started"));
}

// corvane.ini is read before the listener starts, so its settings hold from the
// first datagram; a broken file costs only its own settings.
void TForm1::loadIniSettings()
{
    try {
        m_iniSettings->load();
    } catch (...) {
        Commands::showCurrentException();
    }
    const Settings::ViewSettings view = Settings::ViewSettings::read(*m_iniSettings);
    m_coloursTick->setChecked(view.colours);
    m_findBar->setToggles(view.findRegularExpression, view.findMatchCase, view.findHideMatching);
    if (!view.findText.isEmpty())
        m_findBar->restoreFilter(view.findText);
    if (view.statisticsOpen)
        m_statisticsWindow->showAlongside(this);
    m_lookupSites = Commands::lookupSitesFrom(*m_iniSettings);
    Commands::captionPortSiteItems(PopupMenu1, m_lookupSites);
    m_logRetention->start(m_iniSettings->value(Settings::Keys::KeepDays).toInt());
    m_alerts->loadSettings();
    AlertOnPortScans1->setChecked(m_alerts->portScanAlerts());
    Commands::guarded([this] { m_senders->applySettings(); });
}

// The status strip says whether lines can arrive, and why not.
void TForm1::switchListenerOn()
{
    try {
        IdSyslogServer1->setActive(true);
    } catch (const Util::Error &error) {
        m_receivingNotice->setNotReceiving(error.message());
        throw;
    }
    m_receivingNotice->setListening(m_environment.syslogPort, Syslog::UdpSocket::familyAvailable(AF_INET6));
}

void TForm1::applyConfigFile()
{
    const QString path = programFile(QStringLiteral("config.cfg"));
    if (!QFileInfo::exists(path))
        return;
    const QList<QByteArray> lines = Util::readTextLines(path);
    const auto line = [&lines](qsizetype index) {
        return Util::lineOrEmpty(lines, index);
    };
    Edit1->setText(fromBytes(line(0)));
    CheckBox1->setChecked(Settings::isTrueText(line(1)));
    CheckBox2->setChecked(Settings::isTrueText(line(2)));
    if (!line(3).isEmpty())
        Edit2->setEditText(fromBytes(line(3)));
    if (!line(4).isEmpty())
        Edit3->setText(fromBytes(line(4)));
    CheckBox3->setChecked(Settings::isTrueText(line(5)));
}

void TForm1::applyIpCheckSetup()
{
    const QByteArray interval = toBytes(Edit3->text());
    if (interval.isEmpty())
        return;
    m_ipMonitor->setInterval(IpCheck::intervalMilliseconds(Util::StrToInt(interval)));
    m_ipMonitor->setTimerEnabled(CheckBox3->isChecked());

    const QString proxyPath = programFile(QStringLiteral("proxy.txt"));
    if (QFileInfo::exists(proxyPath)) {
        const QList<QByteArray> lines = Util::readTextLines(proxyPath);
        m_ipMonitor->setProxyHost(Util::lineOrEmpty(lines, 0));
        m_ipMonitor->setProxyPort(Util::StrToInt(Util::lineOrEmpty(lines, 1)));
    }

    m_ipMonitor->startupCheck(
        [this] {
            QMessageBox box(QMessageBox::Warning, IpCheck::warningCaption(), IpCheck::warningText(),
                            QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("NoConnectionBox"));
            box.setTextFormat(Qt::PlainText); // "<?php" is text, not a tag
            box.exec();
        },
        &Commands::runOnWorker<IpCheck::FetchResult>);
}

void TForm1::fillCheckSiteList()
{
    const QList<QByteArray> sites = Settings::readCheckSiteList(programFile(QStringLiteral("MY_IP.txt")));
    const QString text = Edit2->currentText();
    for (const QByteArray &site : sites)
        Edit2->addItem(fromBytes(site));
    Edit2->setCurrentIndex(-1);
    Edit2->setEditText(text);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    CoolTrayIcon1->setIconVisible(false);
    Q_EMIT closed(m_exitCode);
}

void TForm1::setEndingOnSignal()
{
    m_endingOnSignal = true;
}

Settings::ViewSettings TForm1::viewSettings() const
{
    Settings::ViewSettings view;
    view.colours = m_coloursTick->isChecked();
    view.findRegularExpression = m_findBar->regularExpression();
    view.findMatchCase = m_findBar->matchCase();
    view.findHideMatching = m_findBar->hideMatching();
    view.findText = m_findBar->text();
    view.statisticsOpen = m_statisticsWindow->isVisible();
    return view;
}

// Writes config.cfg and switches the listener off on every path; a failed
// write shows the error box and keeps the window open. On a termination signal
// nobody may be there to answer a box (a logout): the reason goes to standard
// error and the program ends all the same, with exit status 1.
bool TForm1::FormClose()
{
    Settings::SavedSettings settings;
    settings.defaultPort = toBytes(Edit1->text());
    settings.saveSyslog = CheckBox1->isChecked();
    settings.viewHint = CheckBox2->isChecked();
    settings.checkSite = toBytes(Edit2->currentText());
    settings.interval = toBytes(Edit3->text());
    settings.askMyIp = CheckBox3->isChecked();

    viewSettings().write(*m_iniSettings);

    QString failure;
    try {
        Settings::writeConfigFile(programFile(QStringLiteral("config.cfg")),
                                  Settings::configFileContent(settings));
        m_iniSettings->save();
    } catch (const Util::Error &error) {
        failure = error.message();
    }
    IdSyslogServer1->setActive(false);
    if (failure.isEmpty())
        return true;
    if (m_endingOnSignal) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(Commands::programTitle), qUtf8Printable(failure));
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
    ListBox1->appendLines(lines);
    for (const QByteArray &line : lines) {
        if (const auto caption = Syslog::announcedAddressCaption(line))
            setLabelText(lbl1, fromBytes(*caption));
    }
    ListBox1->setHorizontalExtent(1500);
    m_alerts->linesReceived(lines);
    scheduleTrayHint();
}

// Lines the reception could not keep up with are counted, never lost silently.
void TForm1::IdSyslogServer1Overload(quint64 lost)
{
    StatusStrip1->setNotice(StatusStrip::Topic::Overload, Syslog::overloadLossText(lost));
    CoolTrayIcon1MouseMove();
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
    AboutBox(this).exec();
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
    const QString path = programFile(savedListFileName(m_environment.clock()));
    // Every line, also those the find bar hides.
    const Viewer::LogListModel *lines = ListBox1->logModel();
    QByteArray content;
    for (int row = 0; row < lines->lineCount(); ++row)
        content += lines->line(row) + "\r\n";
    Util::writeWholeFile(path, content);
    showMessage("Sylog was save:\r\n" + path.toLocal8Bit());
}

void TForm1::ListBox1Click()
{
    const int index = ListBox1->itemIndex();
    if (index < 0)
        return;
    const QByteArray text = ListBox1->lineAt(index);
    if (!text.isEmpty())
        ListBox1->setHint(text);
}

// ---- Public IP check ---------------------------------------------------------

void TForm1::CheckBox3Click()
{
    m_ipMonitor->setChecking(CheckBox3->isChecked());
}

// ---- Tray icon and router scripts --------------------------------------------

void TForm1::CoolTrayIcon1Click()
{
    CoolTrayIcon1->ShowMainWindow();
    CoolTrayIcon1->setIconVisible(!CoolTrayIcon1->iconVisible());
}

// Qt reports no mouse movement over a tray icon, so the tooltip is rebuilt
// whenever the line count or the public IP changes and when the icon is shown.
void TForm1::CoolTrayIcon1MouseMove()
{
    QString hint =
        QString::asprintf("Entries: %d %sYour IP: %s", ListBox1->lineCount(), "\r\n", FMyIP().constData());
    if (const quint64 lost = IdSyslogServer1->lostToOverload())
        hint += QStringLiteral("\r\n") + Syslog::overloadLossText(lost);
    CoolTrayIcon1->setHint(hint);
}

// A burst of lines rebuilds the tooltip once, on the next pass of the event loop.
void TForm1::scheduleTrayHint()
{
    if (m_trayHintPending)
        return;
    m_trayHintPending = true;
    QTimer::singleShot(0, this, [this] {
        m_trayHintPending = false;
        CoolTrayIcon1MouseMove();
    });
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
    const QString path = Engine::RouterScript::path(m_environment.programDir, scriptName);
    if (!Engine::RouterScript::exists(path)) {
        showMessage(toBytes(scriptName) + " not found");
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Description"), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("RouterScriptBox"));
    if (box.exec() == QMessageBox::Yes)
        Engine::RouterScript::start(path);
}

// ---- Line analysis and look-ups ----------------------------------------------

void TForm1::AdvancedInfo1Click()
{
    m_lineCommands->advancedInfo();
}

void TForm1::PortInfo1Click()
{
    m_lineCommands->portInfo();
}

void TForm1::DNSQuery1Click()
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("DnsQueryDialog"));
    dialog.setWindowTitle(QStringLiteral("DNS information"));
    dialog.setLabelText(QStringLiteral("Write here the IP"));
    dialog.setTextValue(QString());
    const QString address = dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
    const auto name = Commands::runOnWorker<QByteArray>(
        [text = toBytes(address), names = m_reverseNames] { return names->lookup(text); });
    if (name)
        showMessage(*name);
}

void TForm1::Whois1Click()
{
    m_lineCommands->openSourcePage(Lookup::SourceSite::Whois);
}

void TForm1::I1Click()
{
    m_lineCommands->openSourcePage(Lookup::SourceSite::IpInfo);
}

void TForm1::ProtoPortSite1Click()
{
    m_lineCommands->openPortPage(Lookup::PortSite::ProtoPort);
}

void TForm1::PortQuerySite1Click()
{
    m_lineCommands->openPortPage(Lookup::PortSite::PortQuery);
}

void TForm1::PortReportSite1Click()
{
    m_lineCommands->openPortPage(Lookup::PortSite::PortReport);
}

void TForm1::PortGuideSite1Click()
{
    m_lineCommands->openPortPage(Lookup::PortSite::PortGuide);
}

void TForm1::Callall1Click()
{
    m_lineCommands->openAllPortPages();
}

void TForm1::OpenDay1Click()
{
    m_dayOpener->open(*m_lineCommands, viewSettings(), m_lookupSites);
}

void TForm1::AcceptOnlySender1Click()
{
    if (const auto line = m_lineCommands->selectedLine())
        m_senders->acceptOnlySenderOf(*line);
}

} // namespace Window
