#include "app/headless.h"

#include "app/signals.h"
#include "commands/errorbox.h"
#include "common/error.h"
#include "common/programdir.h"
#include "common/regionaltime.h"
#include "common/strictint.h"
#include "common/textfile.h"
#include "ipcheck/bounds.h"
#include "ipcheck/ipmonitor.h"
#include "settings/settingsfile.h"
#include "syslog/listener.h"
#include "syslog/reception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace App {

namespace {

QString programFile(const QString &programDir, const QString &name)
{
    return QDir(programDir).filePath(name);
}

// Must be called from inside a catch block.
void reportCurrentException()
{
    reportLine(Util::currentExceptionMessage());
}

// The application object without widgets; like the window's, its notify()
// keeps exceptions from crossing the event loop, reporting them instead.
class WindowlessApplication : public QCoreApplication
{
public:
    WindowlessApplication(int &argc, char **argv) : QCoreApplication(argc, argv) {}

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (...) {
            reportCurrentException();
            return false;
        }
    }
};

} // namespace

void reportLine(const QString &message)
{
    const QString line = message.simplified();
    std::fprintf(stderr, "corvane: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

WindowlessRun::WindowlessRun(Window::FormEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
    m_reception = new Syslog::Reception(m_environment.syslogPort, m_environment.programDir,
                                        m_environment.clock, m_environment.formats, this);
    m_ipMonitor =
        new IpCheck::IpMonitor(m_environment.programDir, m_environment.clock, m_environment.formats, this);
    m_ipMonitor->setControls([this] { return m_askMyIp; }, [this] { return m_checkSite; });
    // The window's status strip notice, as lines: when saving stops and when it works again.
    connect(m_reception, &Syslog::Reception::savingFailureChanged, this, [](const QString &reason) {
        reportLine(reason.isEmpty() ? QStringLiteral("Saving to logfiles again.")
                                    : QStringLiteral("Not saved to logfiles: ") + reason);
    });
}

WindowlessRun::~WindowlessRun() = default;

bool WindowlessRun::start()
{
    try {
        createLogDirectory();
        m_ipMonitor->setMyIP(QByteArrayLiteral("0.0.0.0"));
        readConfigFile();
        m_reception->listener()->setActive(true);
        setUpIpCheck();
    } catch (...) {
        reportCurrentException();
    }
    return m_reception->listener()->isActive();
}

void WindowlessRun::stop()
{
    m_reception->listener()->setActive(false);
}

void WindowlessRun::createLogDirectory()
{
    const QString logfiles = programFile(m_environment.programDir, QStringLiteral("logfiles"));
    if (!QFileInfo(logfiles).isDir() && !QDir(m_environment.programDir).mkdir(QStringLiteral("logfiles")))
        throw Util::Error(QStringLiteral("Cannot create directory \"%1\".").arg(logfiles));
}

// The settings that matter without a window: "Save syslog", the check-site
// address, the interval and "Ask my IP from". Without the file the run saves
// (receiving and saving is what it is for) and does not check the IP.
void WindowlessRun::readConfigFile()
{
    const QString path = programFile(m_environment.programDir, QStringLiteral("config.cfg"));
    if (!QFileInfo::exists(path)) {
        m_reception->setSaving(true);
        return;
    }
    const QList<QByteArray> lines = Util::readTextLines(path);
    m_reception->setSaving(Settings::isTrueText(Util::lineOrEmpty(lines, 1)));
    m_checkSite = Util::lineOrEmpty(lines, 3);
    m_interval = Util::lineOrEmpty(lines, 4);
    m_askMyIp = Settings::isTrueText(Util::lineOrEmpty(lines, 5));
}

void WindowlessRun::setUpIpCheck()
{
    if (m_interval.isEmpty())
        return;
    m_ipMonitor->setInterval(IpCheck::intervalMilliseconds(Util::StrToInt(m_interval)));
    m_ipMonitor->setTimerEnabled(m_askMyIp);

    const QString proxyPath = programFile(m_environment.programDir, QStringLiteral("proxy.txt"));
    if (QFileInfo::exists(proxyPath)) {
        const QList<QByteArray> lines = Util::readTextLines(proxyPath);
        m_ipMonitor->setProxyHost(Util::lineOrEmpty(lines, 0));
        m_ipMonitor->setProxyPort(Util::StrToInt(Util::lineOrEmpty(lines, 1)));
    }

    m_ipMonitor->startupCheck(
        [] { reportLine(IpCheck::warningCaption() + QStringLiteral(": ") + IpCheck::warningText()); });
}

int runWithoutWindow(int &argc, char **argv, const QString &explicitDirectory)
{
    WindowlessApplication application(argc, argv);
    QCoreApplication::setApplicationName(Commands::programTitle);
    Util::adoptUserTimeLocale();

    // Installed first, so a signal during start-up is kept and ends the run
    // as soon as the event loop runs.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &application,
                     &QCoreApplication::quit, Qt::QueuedConnection);

    Window::FormEnvironment environment;
    try {
        environment.programDir = Util::programDirectory(explicitDirectory);
    } catch (...) {
        reportCurrentException();
        return EXIT_FAILURE;
    }
    environment.formats = Util::systemRegionalFormats();

    WindowlessRun run(environment);
    if (!run.start()) {
        reportLine(QStringLiteral("Nothing is received; ending."));
        return EXIT_FAILURE;
    }
    const int exitCode = application.exec();
    run.stop();
    return exitCode;
}

} // namespace App
