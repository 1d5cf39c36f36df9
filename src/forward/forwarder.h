#pragma once

#include "forward/selfforward.h"
#include "forward/target.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

// Passes every accepted datagram on to a central log system, as it was
// received and in arrival order, without ever holding up reception: the UI
// thread only appends to a bounded queue, and a thread of the forwarder's own
// sends from it. When the peer is down or too slow, the queue fills and what
// no longer fits is counted, never waited for; a broken connection is tried
// again, at growing intervals, and the queue goes on from where it stopped.
namespace Forward {

struct ForwarderOptions
{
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
    // What a queued message takes in memory beyond its bytes: its place in
    // the queue (24 bytes, and a share of the queue's blocks) and, unless it is
    // empty, a heap block of its own (a 16-byte header, the terminating zero,
    // the allocator's rounding and bookkeeping). Measured with glibc's
    // allocator: 25 bytes for an empty message, at most 67 for any other.
    static constexpr qsizetype BytesPerMessageBeyondText = 72;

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
    };

    // Starts the forwarding thread, which connects at once.
    explicit Forwarder(ForwardTarget target, ForwarderOptions options = {}, QObject *parent = nullptr);
    // Stops and joins the thread, at once: it never waits for the network or a
    // name server. What is still queued is dropped.
    ~Forwarder() override;

    const ForwardTarget &target() const;

    // UI thread: queues the messages behind those before; those that do not fit are counted.
    void forward(const QList<QByteArray> &messages);
    quint64 overflowCount() const;

    Status status() const;

Q_SIGNALS:
    void statusChanged();
    // Messages were dropped because the queue was full; reported once per
    // turn of the event loop.
    void overflowed();

private:
    class Worker;

    void applyStatus(const Status &status);

    ForwardTarget m_target;
    std::unique_ptr<Worker> m_worker;
    quint64 m_overflow = 0;
    bool m_overflowReportPending = false;
    Status m_status;
};

} // namespace Forward
