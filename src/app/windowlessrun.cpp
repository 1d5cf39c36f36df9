#include "app/windowlessrun.h"

#include "app/commandline.h"
#include "app/stderrreport.h"
#include "common/error.h"
#include "common/programdir.h"
#include "common/regionaltime.h"
#include "common/workerwait.h"
#include "engine/core.h"
#include "engine/livefeed.h"
#include "engine/system/terminationsignals.h"
#include "ipcheck/ipmonitor.h"
#include "settings/inisettings.h"
#include "syslog/listening/listener.h"
#include "syslog/listening/reception.h"

#include <QCoreApplication>

namespace App {

namespace {

// Must be called from inside a catch block.
void reportCurrentException()
{
    reportLine(Util::currentExceptionMessage());
}

void reportEach(const QStringList &problems)
{
    for (const QString &problem : problems)
        reportLine(problem);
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

WindowlessRun::WindowlessRun(Engine::Environment environment, QObject *parent)
    : QObject(parent), m_engine(new Engine::Core(std::move(environment), this)),
      m_report(new StandardErrorReport(m_engine, reportLine, 60'000, this))
{
    m_engine->ipMonitor()->setControls([this] { return m_config && m_config->askMyIp; },
                                       [this] { return m_config ? m_config->checkSite : QByteArray(); });
    connect(m_engine, &Engine::Core::feedProblem, this, [](const QString &reason) { reportLine(reason); });
}

WindowlessRun::~WindowlessRun() = default;

bool WindowlessRun::start()
{
    reportEach(m_engine->loadSettings());
    Engine::StartUpFace face;
    // Without config.cfg the run saves: receiving and saving is what it is for.
    face.applyConfigFile = [this](const std::optional<Settings::SavedSettings> &settings) {
        m_config = settings;
        m_engine->reception()->setSaving(!settings || settings->saveSyslog);
    };
    face.interval = [this] {
        return m_config ? m_config->interval : QByteArray();
    };
    face.askMyIp = [this] {
        return m_config && m_config->askMyIp;
    };
    face.warnNoConnection = [] {
        reportLine(IpCheck::warningCaption() + QStringLiteral(": ") + IpCheck::warningText());
    };
    // The check waits in an event loop, so a signal still ends the run at once.
    face.fetchWait = &Util::runOnWorker<IpCheck::FetchResult>;
    face.fillCheckSiteList = [](const QList<QByteArray> &) {
    };
    try {
        m_engine->startUp(face);
    } catch (...) {
        reportCurrentException();
    }
    if (const Feed::FeedServer *feed = m_engine->liveFeed()->server())
        reportLine(QStringLiteral("Serving the live feed at %1.").arg(feed->path()));
    return m_engine->listener()->isActive();
}

// Datagrams wait in the listener's queue meanwhile: no line is lost.
void WindowlessRun::reloadSettings()
{
    const QStringList problems = m_engine->loadSettings();
    reportLine(QStringLiteral("Settings read again from %1.").arg(m_engine->settings().path()));
    reportEach(problems);
}

void WindowlessRun::abortNetworkWaits()
{
    m_engine->ipMonitor()->abort();
}

void WindowlessRun::stop()
{
    m_engine->switchListenerOff();
    m_report->flush();
}

int runWithoutWindow(int &argc, char **argv, const QString &explicitDirectory,
                     const std::optional<Feed::FeedLocation> &feed)
{
    WindowlessApplication application(argc, argv);
    QCoreApplication::setApplicationName(Util::programTitle);
    Util::adoptUserTimeLocale();

    // Installed first, so a signal during start-up is kept and ends the run
    // as soon as start-up is over.
    Engine::TerminationSignals signals(Engine::TerminationSignals::HangUp::Reloads);
    QObject::connect(&signals, &Engine::TerminationSignals::terminationAsked, &application,
                     &QCoreApplication::quit, Qt::QueuedConnection);

    Engine::Environment environment;
    try {
        environment.programDir = Util::programDirectory(explicitDirectory);
    } catch (...) {
        reportCurrentException();
        return EXIT_FAILURE;
    }
    environment.formats = Util::systemRegionalFormats();
    environment.feed = feed;
    environment.feedOptions.program = versionText();

    WindowlessRun run(environment);
    QObject::connect(&signals, &Engine::TerminationSignals::terminationAsked, &run,
                     &WindowlessRun::abortNetworkWaits);
    QObject::connect(&signals, &Engine::TerminationSignals::reloadAsked, &run,
                     &WindowlessRun::reloadSettings);
    if (!run.start()) {
        reportLine(QStringLiteral("Nothing is received; ending."));
        return EXIT_FAILURE;
    }
    const int exitCode = signals.terminationRequested() ? 0 : application.exec();
    run.stop();
    return exitCode;
}

} // namespace App
