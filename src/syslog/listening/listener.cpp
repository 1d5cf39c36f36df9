#include "syslog/listening/listener.h"

#include "syslog/listening/receiver.h"
#include "syslog/sockets/udpsocket.h"

#include <QDate>
#include <sys/socket.h>

namespace Syslog {

namespace {

// The hand-over's shares: the receiving threads count from 0, one per address
// family; the inlets from here.
constexpr int FirstInletSource = 16;

// One message at a time: a handler that fails (say, the daily log file cannot
// be written) loses this one line and the next goes on.
SyslogListener::BatchHandler oneByOne(SyslogListener::Handler handler)
{
    return [handler = std::move(handler)](const std::vector<SyslogMessage> &messages) {
        for (const SyslogMessage &message : messages) {
            try {
                handler(message);
            } catch (...) {
                // Deliberately silent, see above.
            }
        }
    };
}

} // namespace

SyslogListener::SyslogListener(quint16 port, Handler handler, QObject *parent)
    : SyslogListener(port, oneByOne(std::move(handler)), parent)
{}

SyslogListener::SyslogListener(quint16 port, BatchHandler handler, QObject *parent)
    : QObject(parent), m_port(port), m_handler(std::move(handler)),
      m_yearSource([] { return QDate::currentDate().year(); }), m_handOver([this] {
          QMetaObject::invokeMethod(this, &SyslogListener::serveHandOvers, Qt::QueuedConnection);
      })
{}

// No handler call from here: what it works on (the window's widgets) may be
// gone already, so whatever is still pending is dropped.
SyslogListener::~SyslogListener()
{
    stopReceivers();
    m_handOver.discard();
}

void SyslogListener::setYearSource(YearSource yearSource)
{
    m_yearSource = std::move(yearSource);
}

void SyslogListener::setGate(Gate gate)
{
    m_gate = std::move(gate);
}

void SyslogListener::setActive(bool active)
{
    if (active == isActive())
        return;
    if (active)
        switchOn();
    else
        switchOff();
}

bool SyslogListener::isActive() const
{
    return !m_receivers.empty();
}

// All sockets are bound before any thread starts, so a failed bind leaves
// nothing running; the sockets bound so far close as the exception unwinds.
void SyslogListener::switchOn()
{
    std::vector<std::vector<UdpSocket>> groups;
    groups.push_back(UdpSocket::bindGroup(AF_INET, m_port));
    if (UdpSocket::familyAvailable(AF_INET6))
        groups.push_back(UdpSocket::bindGroup(AF_INET6, m_port));
    try {
        for (std::vector<UdpSocket> &group : groups)
            m_receivers.push_back(
                std::make_unique<Receiver>(std::move(group), m_handOver, int(m_receivers.size())));
    } catch (...) {
        stopReceivers();
        throw;
    }
}

// Each thread reads what already waits in its sockets before it ends, and all
// of it is served here, so every datagram received before the switch reaches
// the handler.
void SyslogListener::switchOff()
{
    stopReceivers();
    m_handOver.serveAll([this](const DatagramBatch &batch) { handleBatch(batch); });
    reportLosses();
}

// The threads are woken and joined, and only then are their sockets closed (a
// descriptor closed under a thread that still uses it could be reused
// meanwhile). Receiving threads never wait for this thread, so joining cannot
// deadlock.
void SyslogListener::stopReceivers()
{
    for (const std::unique_ptr<Receiver> &receiver : m_receivers)
        receiver->requestStop();
    m_receivers.clear();
}

void SyslogListener::setReadAheadLimit(qsizetype bytes)
{
    m_handOver.setLimitBytes(bytes);
}

DatagramInlet SyslogListener::openInlet()
{
    return DatagramInlet(m_handOver, FirstInletSource + m_inletsOpened++);
}

quint64 SyslogListener::lostToOverload() const
{
    return m_handOver.lostCount();
}

void SyslogListener::serveHandOvers()
{
    m_handOver.serve([this](const DatagramBatch &batch) { handleBatch(batch); });
    reportLosses();
}

void SyslogListener::reportLosses()
{
    const quint64 lost = m_handOver.lostCount();
    if (lost == m_lostReported)
        return;
    m_lostReported = lost;
    Q_EMIT overloadLossChanged(lost);
}

void SyslogListener::handleBatch(const DatagramBatch &batch) noexcept
{
    const DatagramBatch admitted = m_gate ? m_gate(batch) : DatagramBatch();
    const DatagramBatch &datagrams = m_gate ? admitted : batch;
    if (datagrams.empty())
        return;
    const int year = m_yearSource();
    std::vector<SyslogMessage> messages;
    messages.reserve(datagrams.size());
    for (const Datagram &datagram : datagrams)
        messages.push_back(parseSyslog(datagram.bytes, datagram.senderAddress, year));
    try {
        m_handler(messages);
    } catch (...) {
        // Deliberately silent: errors while datagrams are handled are never shown.
    }
}

QString overloadLossText(quint64 lost)
{
    if (lost == 0)
        return QString();
    return lost == 1 ? QStringLiteral("1 line lost to overload")
                     : QStringLiteral("%1 lines lost to overload").arg(lost);
}

} // namespace Syslog
