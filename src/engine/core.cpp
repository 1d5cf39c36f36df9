/*
 * Builds and wires the engine's parts, and runs start-up, the settings and the flow of received
 * lines. The constructor creates reception first, because the sender rules, the listener switch
 * and the streams take its listener. It connects reception's batches to countLines, the IP monitor
 * to the hook, and the hook and Alerts to the history. countLines hands each batch to the live
 * feed, the statistics, the receiving notice, the face and finally the alerts. applySettings
 * pushes corvane.ini to the streams, senders, retention, alerts and look-up sites.
 */
#include "engine/core.h"

#include "common/error.h"
#include "common/strictint.h"
#include "engine/alerthistory.h"
#include "engine/alerts.h"
#include "engine/ipchangehook.h"
#include "engine/listenerswitch.h"
#include "engine/livefeed.h"
#include "engine/receivingnotice.h"
#include "engine/senderrules.h"
#include "engine/streamreception.h"
#include "geo/locationcache.h"
#include "insight/statistics.h"
#include "ipcheck/bounds.h"
#include "lookup/reversenamecache.h"
#include "settings/inisettings.h"
#include "settings/sitebases.h"
#include "streams/streamlistener.h"
#include "syslog/listening/listener.h"
#include "syslog/listening/reception.h"
#include "syslog/logretention.h"
#include "syslog/sockets/udpsocket.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <sys/socket.h>

namespace Engine {

// Members are built in declaration order, so m_environment is ready before the settings path, the
// statistics' start time and the resolver are taken from it.
Core::Core(Environment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)),
      m_settings(std::make_unique<Settings::IniSettings>(programFile(QStringLiteral("corvane.ini")))),
      m_statistics(std::make_unique<Insight::Statistics>(m_environment.clock().toMSecsSinceEpoch())),
      m_reverseNames(std::make_shared<Lookup::ReverseNameCache>(m_environment.reverseLookup))
{
    // listener() reads m_reception, so this must come before every part that takes the listener.
    m_reception = new Syslog::Reception(m_environment.syslogPort, m_environment.programDir,
                                        m_environment.clock, m_environment.formats, this);
    m_retention = new Syslog::LogRetention(m_environment.programDir, m_environment.clock, this);
    // m_streams is still null here, so the own endpoints are UDP alone; applySettings refreshes
    // them once the streams have applied their settings.
    m_senders = new SenderRules(listener(), *m_settings, listeningEndpoints(), m_environment.programDir,
                                m_environment.clock, this);
    m_ipMonitor =
        new IpCheck::IpMonitor(m_environment.programDir, m_environment.clock, m_environment.formats, this);
    m_ipMonitor->setObjectName(QStringLiteral("IpMonitor"));
    m_ipChangeHook = new IpChangeHook(m_environment.programDir, this);
    // QDeadlineTimer's current deadline gives a monotonic millisecond count, and 5000 is the
    // balloon interval.
    m_alerts = new Alerts(
        m_settings.get(), [] { return QDeadlineTimer::current().deadline(); }, 5000, this);
    m_receivingNotice = new ReceivingNotice(this);
    m_listenerSwitch = new ListenerSwitch(listener(), m_receivingNotice, m_environment.syslogPort,
                                          Syslog::UdpSocket::familyAvailable(AF_INET6), this);
    m_liveFeed = new LiveFeed(this);
    m_streams = new StreamReception(*listener(), this);

    connect(m_reception, &Syslog::Reception::linesReceived, this, &Core::countLines);
    connect(m_ipMonitor, &IpCheck::IpMonitor::myIpChanged, m_ipChangeHook, &IpChangeHook::myIpChanged);
    connect(m_ipChangeHook, &IpChangeHook::alertRaised, m_alerts, &Alerts::raise);
    m_alertHistory = new AlertHistory(m_environment.clock, AlertHistory::defaultCapacity, this);
    connect(m_alerts, &Alerts::alertRaised, m_alertHistory, &AlertHistory::add);
    // The lambda captures this; Alerts is a child of Core, so it cannot call it after Core is
    // gone.
    m_alerts->setLocator([this](const QByteArray &source) { return scanLocation(source); });
}

// The feed goes first: its readers get what is queued for them, and nothing
// the other parts report while they go is published. Then the stream
// listener, whose thread hands frames to the syslog listener.
Core::~Core()
{
    // Deleting a child removes it from Core's children, so QObject's cleanup later deletes only
    // the rest.
    delete m_liveFeed;
    delete m_streams;
}

QString Core::programFile(const QString &name) const
{
    return QDir(m_environment.programDir).filePath(name);
}

QString Core::portTablePath() const
{
    return Util::portTableFile(m_environment.programDir, m_environment.installedDataDir);
}

Geo::LocationCache *Core::locations()
{
    // Created at the first call; a database that is not available still yields a cache.
    if (!m_locations)
        m_locations = std::make_unique<Geo::LocationCache>(Geo::LocationDatabase());
    return m_locations.get();
}

// Offline, from the location database: without it, nothing.
QByteArray Core::scanLocation(const QByteArray &source)
{
    Geo::LocationCache *cache = locations();
    // An unavailable database and an unknown address both give an empty location, which record
    // then leaves out of the balloon.
    if (!cache->database().isAvailable())
        return {};
    const auto location = cache->lookup(source);
    return location ? Geo::locationText(*location) : QByteArray();
}

Syslog::SyslogListener *Core::listener() const
{
    return m_reception->listener();
}

// ---- corvane.ini ---------------------------------------------------------------

QStringList Core::loadSettings()
{
    QStringList problems;
    try {
        m_settings->load();
    } catch (const Util::Error &error) {
        // A load failure is reported, but the settings are still applied, so the result can hold
        // the load problem as well as any apply problems.
        problems.append(error.message());
    }
    return problems + applySettings();
}

QStringList Core::applySettings()
{
    // The streams first: forwarding to a port they listen on is refused.
    const QStringList streamProblems = m_streams->apply(*m_settings, m_environment.programDir);
    // The own endpoints now include a TCP port when the streams listen, so senders cannot forward
    // to it.
    m_senders->setOwnEndpoints(listeningEndpoints());
    QStringList problems = m_senders->apply();
    if (const auto problem = applyKeepDays())
        problems.append(*problem);
    problems.append(streamProblems);
    m_alerts->loadSettings();
    m_lookupSites = Settings::siteBasesFrom(*m_settings);
    Q_EMIT settingsApplied();
    return problems;
}

QList<Forward::ListeningEndpoint> Core::listeningEndpoints() const
{
    // UDP is always listed; TCP is listed only once the streams exist and their listener reports a
    // non-zero port.
    QList<Forward::ListeningEndpoint> endpoints{{Forward::Transport::Udp, m_environment.syslogPort}};
    if (m_streams) {
        if (const quint16 tcpPort = m_streams->listener()->port(Streams::Transport::Tcp))
            endpoints.append({Forward::Transport::Tcp, tcpPort});
    }
    return endpoints;
}

// A KeepDays that cannot be read deletes nothing: retention on a guess could
// cost the user files they meant to keep.
std::optional<QString> Core::applyKeepDays()
{
    const auto keepDays = m_settings->count(Settings::Keys::KeepDays);
    // With no readable value, retention still starts with 0 days, which keeps everything.
    m_retention->start(keepDays.value_or(0));
    if (keepDays)
        return std::nullopt;
    return QStringLiteral("KeepDays in %1: \"%2\" is not a whole number of days (such as 30, or 0 to keep "
                          "everything). No daily file is deleted.")
        .arg(m_settings->path(), m_settings->text(Settings::Keys::KeepDays));
}

void Core::saveSettings() const
{
    m_settings->save();
}

// ---- Start-up --------------------------------------------------------------------

void Core::startUp(const StartUpFace &face)
{
    createLogDirectory();
    m_ipMonitor->setMyIP(QByteArrayLiteral("0.0.0.0"));
    face.applyConfigFile(Settings::readConfigFile(programFile(QStringLiteral("config.cfg"))));
    switchListenerOn();
    startLiveFeed();
    setUpIpCheck(face);
    face.fillCheckSiteList(Settings::readCheckSiteList(programFile(QStringLiteral("MY_IP.txt"))));
}

void Core::createLogDirectory()
{
    const QString logfiles = programFile(QStringLiteral("logfiles"));
    // mkdir runs only when no directory is there; a plain file named logfiles makes it fail and
    // throw.
    if (!QFileInfo(logfiles).isDir() && !QDir(m_environment.programDir).mkdir(QStringLiteral("logfiles")))
        throw Util::Error(QStringLiteral("Cannot create directory \"%1\".").arg(logfiles));
}

void Core::switchListenerOn()
{
    m_listenerSwitch->switchOn();
}

// Readers are served before the IP check, which may wait for the network.
void Core::startLiveFeed()
{
    // With no feed in the environment, or one already serving, nothing is started.
    if (!m_environment.feed || m_liveFeed->isServing())
        return;
    try {
        m_liveFeed->start(*m_environment.feed, m_environment.feedOptions);
    } catch (const Util::Error &error) {
        // A feed failure is reported and start-up continues with the IP check.
        Q_EMIT feedProblem(error.message());
    }
}

// The stream listener first: what its connections had sent is then served
// with the rest.
void Core::switchListenerOff()
{
    m_streams->stop();
    m_listenerSwitch->switchOff();
}

void Core::setRetryingHeldPort(bool retrying)
{
    m_listenerSwitch->setRetrying(retrying);
}

void Core::setUpIpCheck(const StartUpFace &face)
{
    const QByteArray interval = face.interval();
    // An empty interval skips the timer, proxy.txt and the start-up check altogether.
    if (interval.isEmpty())
        return;
    m_ipMonitor->setInterval(IpCheck::intervalMilliseconds(Util::StrToInt(interval)));
    // The timer runs only when the face asks for it, but the proxy is set and the start-up check
    // runs either way.
    m_ipMonitor->setTimerEnabled(face.askMyIp());
    if (const auto proxy = Settings::readProxyFile(programFile(QStringLiteral("proxy.txt")))) {
        m_ipMonitor->setProxyHost(proxy->host);
        m_ipMonitor->setProxyPort(Util::StrToInt(proxy->port));
    }
    m_ipMonitor->startupCheck(face.warnNoConnection, face.fetchWait);
}

// ---- The log ---------------------------------------------------------------------

void Core::countLines(const QList<QByteArray> &lines)
{
    m_liveFeed->publishLines(lines);
    // One timestamp counts the whole batch in the statistics.
    const qint64 now = m_environment.clock().toMSecsSinceEpoch();
    for (const QByteArray &line : lines)
        m_statistics->addLine(line, now);
    m_receivingNotice->linesArrived(lines.size());
    // The face shows the lines before a balloon announces them.
    Q_EMIT linesReceived(lines);
    m_alerts->linesReceived(lines);
}

void Core::showAttachedLines(const QList<QByteArray> &lines)
{
    const qint64 now = m_environment.clock().toMSecsSinceEpoch();
    for (const QByteArray &line : lines)
        m_statistics->addLine(line, now);
    Q_EMIT linesReceived(lines);
}

} // namespace Engine
