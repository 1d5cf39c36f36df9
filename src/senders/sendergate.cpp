/*
 * Filters each batch of received datagrams against the allowed senders. Rejected datagrams are
 * tallied by sender and dropped, and passing ones have their parsed sender remembered beside their
 * text. allows() caches the last sender's parsed address and verdict, so setAllowedSenders() must
 * reset that cache. Tally changes are announced by one queued ignoredChanged per turn of the event
 * loop.
 */
#include "senders/sendergate.h"

#include <QTimer>

namespace Senders {

SenderGate::SenderGate(QObject *parent) : QObject(parent) {}

void SenderGate::setAllowedSenders(AllowedSenders allowed)
{
    m_allowed = std::move(allowed);
    // The cached verdict belongs to the old list, so clearing the last sender forces the next
    // datagram to be judged afresh.
    m_lastSender.clear();
    m_lastAddress.reset();
}

Syslog::DatagramBatch SenderGate::admit(const Syslog::DatagramBatch &batch)
{
    Syslog::DatagramBatch admitted;
    admitted.reserve(batch.size());
    bool ignoredAny = false;
    for (const Syslog::Datagram &datagram : batch) {
        std::optional<IpAddress> address;
        if (!allows(datagram.senderAddress, address)) {
            m_ignored.record(datagram.senderAddress);
            ignoredAny = true;
            continue;
        }
        if (address)
            m_memory.remember(datagram.bytes, *address);
        admitted.push_back(datagram);
    }
    if (ignoredAny)
        reportIgnoredLater();
    return admitted;
}

bool SenderGate::allows(const QByteArray &sender, std::optional<IpAddress> &address)
{
    // A cleared cache is a null array, which would compare equal to a null sender, so the isNull
    // test still forces a fresh verdict.
    if (sender != m_lastSender || m_lastSender.isNull()) {
        m_lastSender = sender;
        m_lastAddress = parseIpAddress(sender);
        m_lastAllowed = m_allowed.allowsEveryone() || (m_lastAddress && m_allowed.allows(*m_lastAddress));
    }
    address = m_lastAddress;
    return m_lastAllowed;
}

void SenderGate::clearIgnored()
{
    m_ignored.clear();
    Q_EMIT ignoredChanged();
}

std::optional<IpAddress> SenderGate::senderOfLine(QByteArrayView logLine) const
{
    return m_memory.senderOfLine(logLine);
}

void SenderGate::reportIgnoredLater()
{
    if (m_reportPending)
        return;
    m_reportPending = true;
    QTimer::singleShot(0, this, [this] {
        m_reportPending = false;
        Q_EMIT ignoredChanged();
    });
}

} // namespace Senders
