#include "ipcheck/ipmonitor.h"

#include "ipcheck/bounds.h"
#include "ipcheck/history.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <QTimer>

namespace IpCheck {

QString warningCaption()
{
    return QStringLiteral("NO INTERNET CONNECTION FOUND");
}

QString warningText()
{
    return QStringLiteral("NO internet connection found.\r\n"
                          "This problem can be:\r\n"
                          "1.) Check your Router \r\n"
                          "2.) Disconnect\r\n"
                          "3.) You have block the MyIP checksite\r\n"
                          "\r\n"
                          "You can make your own MYIP checksite, your site must have PHP\r\n"
                          "Open notepad and insert this code:\r\n"
                          "<?php \r\n"
                          "echo getenv(\"REMOTE_ADDR\"); \r\n"
                          "?>\r\n"
                          "Save it as myip.php and upload this on your site\r\n"
                          "Change Ask my IP from\r\n"
                          "Do not block this site in your Desktop Firewall");
}

IpMonitor::IpMonitor(const QString &programDir, Clock clock, const Util::RegionalFormats &formats,
                     QObject *parent)
    : QObject(parent), m_programDir(programDir), m_clock(std::move(clock)), m_formats(formats),
      m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(m_interval);
    connect(m_timer, &QTimer::timeout, this, &IpMonitor::tick);
}

// A run's result is posted to this object; ~QObject discards it if it arrives
// after the join.
IpMonitor::~IpMonitor()
{
    m_fetcher->abort();
    if (m_worker.joinable())
        m_worker.join();
}

void IpMonitor::setControls(std::function<bool()> checkingOn, std::function<QByteArray()> checkSite)
{
    m_checkingOn = std::move(checkingOn);
    m_checkSite = std::move(checkSite);
}

void IpMonitor::setTimerEnabled(bool enabled)
{
    m_timerEnabled = enabled;
    updateTimer();
}

// Like the window system's timer, a new interval restarts a running timer.
void IpMonitor::setInterval(qint32 milliseconds)
{
    m_interval = milliseconds;
    m_timer->stop();
    updateTimer();
}

// QTimer fires on every pass of the event loop at 0 ms; Timer1 then never fires.
void IpMonitor::updateTimer()
{
    if (!m_timerEnabled || m_interval <= 0)
        m_timer->stop();
    else if (!m_timer->isActive())
        m_timer->start(m_interval);
}

void IpMonitor::setProxyHost(const QByteArray &host)
{
    m_proxy.host = checkedProxyHost(host);
}

void IpMonitor::setProxyPort(qint32 port)
{
    const bool unused = m_proxy.host.isEmpty() && (port < 1 || port > 65535);
    m_proxy.port = unused ? 0 : checkedProxyPort(port);
}

void IpMonitor::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total)
{
    m_fetcher->setTimeouts(connect, total);
}

void IpMonitor::startupCheck(const std::function<void()> &showWarningBox, const FetchWait &wait)
{
    const bool checking = m_checkingOn();
    Fetched fetched;
    if (checking) {
        // libcurl's global set-up happens here, before the fetch leaves this thread.
        m_fetcher->setUp();
        const std::optional<FetchResult> result =
            wait([fetcher = m_fetcher, site = m_checkSite(), proxy = m_proxy] {
                return fetcher->get(site, proxy);
            });
        if (!result || m_aborted)
            return;
        fetched = *result;
    }
    setMyIP(startupMyIP(fetched, m_myIP, checking));

    const Outcome outcome =
        startupOutcome(m_myIP, checking, [this](const QByteArray &myIP) { appendHistory(myIP); });
    // The box's modal wait may run a periodic run; this outcome comes after it.
    if (outcome.showWarningBox)
        showWarningBox();
    apply(outcome);
}

void IpMonitor::abort()
{
    m_aborted = true;
    m_fetcher->abort();
}

void IpMonitor::tick()
{
    if (m_runInProgress)
        return;
    const bool checking = m_checkingOn();
    const QByteArray site = checking ? m_checkSite() : QByteArray();
    // libcurl's global set-up must not race the worker: it happens here, on
    // this thread, before the first fetch.
    if (checking)
        m_fetcher->setUp();
    m_worker =
        std::thread([this, checking, site, proxy = m_proxy] { JvThread1Execute(checking, site, proxy); });
    m_runInProgress = true;
}

// The worker thread: the fetch and nothing else.
void IpMonitor::JvThread1Execute(bool checking, const QByteArray &site, const Proxy &proxy)
{
    Fetched fetched;
    if (checking)
        fetched = m_fetcher->get(site, proxy);
    QMetaObject::invokeMethod(
        this,
        [this, fetched] {
            // The run ends however its evaluation ends, so later ticks can start runs.
            const auto finish = qScopeGuard([this] { JvThread1Finish(); });
            evaluateRun(fetched);
        },
        Qt::QueuedConnection);
}

// NormalizeMyIP reads CheckBox3 now; the fetch followed its state at the tick.
void IpMonitor::evaluateRun(const Fetched &fetched)
{
    setMyIP(evaluatedMyIP(fetched, m_myIP, m_checkingOn(), m_label,
                          [this](const QByteArray &myIP) { appendHistory(myIP); }));
    apply(periodicOutcome(m_myIP));
}

void IpMonitor::JvThread1Finish()
{
    m_worker.join();
    m_runInProgress = false;
}

void IpMonitor::appendHistory(const QByteArray &myIP) const
{
    AppendIPHistory(m_programDir, myIP, m_clock(), m_formats);
}

void IpMonitor::apply(const Outcome &outcome)
{
    if (m_label != outcome.label) {
        m_label = outcome.label;
        Q_EMIT statusTextChanged(m_label);
    }
    if (m_iconIndex != outcome.iconIndex) {
        m_iconIndex = outcome.iconIndex;
        Q_EMIT iconIndexChanged(m_iconIndex);
    }
    if (outcome.myIP)
        setMyIP(*outcome.myIP);
}

void IpMonitor::setMyIP(const QByteArray &myIP)
{
    if (m_myIP == myIP)
        return;
    m_myIP = myIP;
    Q_EMIT myIpChanged(m_myIP);
}

} // namespace IpCheck
