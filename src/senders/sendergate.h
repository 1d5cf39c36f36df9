#pragma once

#include "senders/allowedsenders.h"
#include "senders/ignoredtally.h"
#include "senders/sendermemory.h"
#include "syslog/sockets/handover.h"

#include <QObject>

// The door between the listener and the rest of reception, on the listener's
// (UI) thread: every datagram whose sender is not allowed is dropped before it
// is parsed and counted; the sender of every datagram that passes is
// remembered for "Accept only this sender".
namespace Senders {

class SenderGate : public QObject
{
    Q_OBJECT

public:
    explicit SenderGate(QObject *parent = nullptr);

    void setAllowedSenders(AllowedSenders allowed);
    const AllowedSenders &allowedSenders() const { return m_allowed; }

    // The datagrams of `batch` that are allowed, in their order.
    Syslog::DatagramBatch admit(const Syslog::DatagramBatch &batch);

    const IgnoredTally &ignored() const { return m_ignored; }
    void clearIgnored();
    // The sender of the datagram that `logLine` shows, while it is remembered.
    std::optional<IpAddress> senderOfLine(QByteArrayView logLine) const;

Q_SIGNALS:
    // The tally changed; reported once per turn of the event loop, not per batch.
    void ignoredChanged();

private:
    bool allows(const QByteArray &sender, std::optional<IpAddress> &address);
    void reportIgnoredLater();

    AllowedSenders m_allowed;
    IgnoredTally m_ignored;
    SenderMemory m_memory;
    bool m_reportPending = false;
    // Datagrams come in runs from one sender: its address and verdict are kept.
    QByteArray m_lastSender;
    std::optional<IpAddress> m_lastAddress;
    bool m_lastAllowed = true;
};

} // namespace Senders
