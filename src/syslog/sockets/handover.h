#pragma once

#include "syslog/sockets/receivedblock.h"

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// The hand-over between the receiving threads and the UI thread: a bounded
// read-ahead queue. A receiving thread never waits for the UI thread; it queues
// what it has read and goes straight back to its sockets, so a pause of the UI
// thread (painting, a slow disk, a moment without the processor) no longer
// leaves the datagrams to the system's small receive buffer. Each receiving
// thread may have at most a fixed number of bytes waiting; datagrams that find
// its share full are counted as lost, never dropped silently. Served blocks
// go back to the receiving threads for their next reads (see ReceivedBlock).
//
// The UI thread serves the queue from its event loop, oldest first, in chunks:
// after a few milliseconds of work it lets the event loop run (painting, input)
// and comes back. Switching the listener off serves everything that is left.
namespace Syslog {

struct Datagram
{
    QByteArray bytes;
    QByteArray senderAddress;
};
using DatagramBatch = std::vector<Datagram>;

class HandOver
{
public:
    using BatchConsumer = std::function<void(const DatagramBatch &)>;

    // What one receiving thread may have waiting: 64 MiB.
    static constexpr qsizetype DefaultLimitBytes = qsizetype(64) * 1024 * 1024;
    // What a queued datagram costs beyond its bytes: its entry in its block,
    // with room to spare (the sender's address is shared between the datagrams
    // of one sender). A block's buffer, grown by doubling, may hold as much
    // room again as its datagrams' bytes; the README's bound says so.
    static constexpr qsizetype BytesPerDatagramBeyondText = 96;
    // Served blocks kept for the receiving threads' next reads; more are freed.
    static constexpr size_t SpareBlocks = 8;

    // `wakeConsumer` arranges for serve() to run on the consuming (UI) thread;
    // it is called at most once until serve() has run.
    explicit HandOver(std::function<void()> wakeConsumer);

    // The share of each receiving thread; for the next datagrams queued.
    void setLimitBytes(qsizetype limitBytes);

    // Receiving thread `source`: queues the datagrams of `block`, from the
    // front, as far as they fit its share; the rest are counted as lost, and so
    // are `droppedBefore` datagrams that the system dropped before this thread
    // could read them. `block` is left empty, with the buffers of a served
    // block when one is spare. Does not wake the consumer: see wake(). Waits
    // only while the consuming thread moves the queue aside or gives back
    // blocks, constant-time steps.
    void deliver(int source, ReceivedBlock &block, quint64 droppedBefore = 0);

    // As deliver(), but never waits: false, with `block` untouched, when the
    // consuming thread holds the queue at that moment. A receiving thread that
    // sleeps on the lock is woken by the UI thread onto the UI thread's own
    // processor, where the scheduler may keep it waiting for a whole clock
    // tick; it had better keep the block and try again with the next one.
    bool tryDeliver(int source, ReceivedBlock &block, quint64 droppedBefore = 0);

    // For a source whose sender waits with it (a stream): queues the whole of
    // `block` when it fits the source's share (at most `shareBytes`), or when
    // nothing of the source is queued (so a block larger than the share still
    // goes on, alone), and loses nothing. False, with `block` untouched, when
    // it does not fit or the consuming thread holds the queue at that moment:
    // the caller keeps it, reads no more, and tries again shortly.
    bool tryDeliverWhole(int source, ReceivedBlock &block, qsizetype shareBytes);
    // As tryDeliverWhole(), for the last block of a source whose thread is
    // ending (the consuming thread may be waiting for it): queues it whole
    // even beyond the share, waiting for the lock if need be.
    void deliverLast(int source, ReceivedBlock &block);

    // Receiving thread: has the consumer serve what is queued (or report what
    // was lost), unless it is already due to. Never waits for the lock.
    void wake();

    // Consuming thread: passes queued datagrams to `consume` in arrival order,
    // merged into batches of a bounded size, for a few milliseconds at most; if
    // more is left, it wakes the consumer again. `consume` must not throw. A
    // call made from a nested event loop inside `consume` returns at once, so
    // the consumer never runs twice at the same time.
    void serve(const BatchConsumer &consume);

    // Consuming thread, once the receiving threads have ended: serves
    // everything still queued.
    void serveAll(const BatchConsumer &consume);

    // Drops everything queued without serving it.
    void discard();

    // Datagrams lost so far because a share was full or the system dropped them.
    quint64 lostCount() const;

private:
    // One receiving thread's batch, as queued.
    struct Delivery
    {
        int source;
        ReceivedBlock datagrams;
        qsizetype bytes; // their cost against the source's share
    };

    void admit(int source, ReceivedBlock &block, quint64 droppedBefore);
    void enqueue(int source, ReceivedBlock &block, qsizetype bytes);
    DatagramBatch takeChunk();
    void wakeIfQueued();
    static qsizetype cost(QByteArrayView bytes);
    static qsizetype cost(const ReceivedBlock &block);

    std::function<void()> m_wakeConsumer;
    mutable std::mutex m_mutex;
    std::deque<Delivery> m_queue;
    // What the consuming thread has moved out of m_queue in one step and not
    // yet served; its bytes still count against the shares until served.
    std::deque<Delivery> m_taken; // the consuming thread's only
    std::map<int, qsizetype> m_queuedBytes;
    std::vector<ReceivedBlock> m_spareBlocks;
    qsizetype m_limitBytes = DefaultLimitBytes;
    quint64 m_lost = 0;
    std::atomic<bool> m_wakePending = false;
    bool m_serving = false; // read and written by the consuming thread only
};

} // namespace Syslog
