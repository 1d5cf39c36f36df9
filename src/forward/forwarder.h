#pragma once

#include "forward/selfforward.h"
#include "forward/settings.h"
#include "forward/target.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <chrono>
#include <memory>

// Passes every accepted datagram on to a central log system, in arrival order,
// without ever holding up reception: the UI thread only appends to a bounded
// queue in memory, and a thread of the forwarder's own sends from it, as it
// was received or in RFC 5424 form, over UDP, TCP or TLS.
//
// While the receiver is down or too slow, the thread moves the waiting lines
// to a queue on disk (see DiskQueue), which survives a restart of Corvane:
// the next forwarder on the same folder sends what waits there first, oldest
// first. A broken connection is tried again, at growing intervals, and sending
// goes on from where it stopped. Lines are lost, and counted, only when the
// queue on disk reaches its bound (the oldest go) or, without a queue on disk
// or while the disk fails, when the queue in memory is full.
namespace Forward {

// One datagram to forward, with what its RFC 5424 form needs.
struct ReceivedDatagram
{
    QByteArray bytes;         // as received
    QByteArray senderAddress; // as Syslog::formatSenderAddress writes it
    qint64 receivedMsecs = 0; // when it was received, since the epoch
};

struct ForwarderOptions
{
    Framing framing = Framing::OctetCounted; // TCP and TLS
    Format format = Format::Raw;
    // TLS: a file of the certificate authorities to trust; empty: the system's.
    QString caFile;
    // The queue on disk: its folder ("<program dir>/forward-queue") and bound.
    // No folder, or no bytes, keeps no queue on disk.
    QString queueDirectory;
    qint64 diskQueueBytes = DefaultQueueMiB * 1024 * 1024;
    // The router's time stamps are local times of this zone.
    QTimeZone timeZone = QTimeZone::systemTimeZone();

    // What the queue may take in memory: each message's bytes and
    // Forwarder::BytesPerMessageBeyondText for it.
    qsizetype queueBytes = 8 * 1024 * 1024;
    std::chrono::milliseconds firstRetry{250};
    std::chrono::milliseconds longestRetry{30'000};
    // How long the thread waits for more lines before it sends what it has.
    std::chrono::milliseconds gatherTime{10};
    // A TCP peer that takes nothing this long is dropped and connected anew.
    std::chrono::milliseconds stallLimit{20'000};
    // What Corvane itself listens on: the thread sends nothing to an address
    // that leads there, reports why, and resolves again after longestRetry.
    QList<ListeningEndpoint> ownEndpoints;
};

class Forwarder : public QObject
{
    Q_OBJECT

public:
    // What a queued datagram takes in memory beyond its bytes: its place in
    // the queue (56 bytes, and a share of the queue's blocks) and, unless it is
    // empty, a heap block of its own (a 16-byte header, the terminating zero,
    // the allocator's rounding and bookkeeping: at most 40 bytes with glibc's
    // allocator). The sender's address is shared by the datagrams of one
    // sender and counts for nothing.
    static constexpr qsizetype BytesPerMessageBeyondText = 104;

    struct Status
    {
        enum class State
        {
            Connecting, // the first attempt runs
            Connected,
            Interrupted, // down; tried again later
        };
        State state = State::Connecting;
        QString problem; // why, while interrupted ("Connection refused")
        // Why the queue on disk cannot be used or written, while it cannot;
        // the lines then wait in memory only.
        QString queueProblem;
    };

    // Starts the forwarding thread, which opens the queue on disk and connects at once.
    explicit Forwarder(ForwardTarget target, ForwarderOptions options = {}, QObject *parent = nullptr);
    // Stops and joins the thread, at once: it never waits for the network or a
    // name server. With a queue on disk, what still waits in memory is written
    // there, to be sent by the next forwarder on that folder; otherwise it is
    // dropped.
    ~Forwarder() override;

    const ForwardTarget &target() const;

    // UI thread: queues the datagrams behind those before; those that do not fit are counted.
    void forward(const QList<ReceivedDatagram> &datagrams);
    // Lines not forwarded: refused by a full queue in memory, pushed out of
    // the queue on disk by its bound, or lost to a damaged queue file.
    quint64 overflowCount() const;

    Status status() const;

Q_SIGNALS:
    void statusChanged();
    // Lines were lost (see overflowCount); reported once per turn of the event loop.
    void overflowed();

private:
    class Worker;

    void applyStatus(const Status &status);
    void countLost(quint64 lost);

    ForwardTarget m_target;
    std::unique_ptr<Worker> m_worker;
    quint64 m_overflow = 0;
    bool m_overflowReportPending = false;
    Status m_status;
};

} // namespace Forward
