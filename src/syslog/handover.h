#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// The hand-over between the receiving threads and the UI thread: a bounded
// read-ahead queue. A receiving thread never waits for the UI thread; it queues
// what it has read and goes straight back to its socket, so a pause of the UI
// thread (painting, a slow disk, a moment without the processor) no longer
// leaves the datagrams to the system's small receive buffer. Each receiving
// thread may have at most a fixed number of bytes waiting; datagrams that find
// its share full are counted as lost, never dropped silently.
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
    // What a queued datagram costs beyond its bytes: its entry in the queue and
    // the heap block of its copy (the sender's address is shared between the
    // datagrams of one sender).
    static constexpr qsizetype BytesPerDatagramBeyondText = 96;

    // `wakeConsumer` arranges for serve() to run on the consuming (UI) thread;
    // it is called at most once until serve() has run.
    explicit HandOver(std::function<void()> wakeConsumer);

    // The share of each receiving thread; for the next datagrams queued.
    void setLimitBytes(qsizetype limitBytes);

    // Receiving thread `source`: queues as much of `batch`, from the front, as
    // fits its share; the rest is counted as lost, and so are `droppedBefore`
    // datagrams that the system dropped before this thread could read them.
    // Never waits for the consuming thread, and does not wake it: see wake().
    void deliver(int source, DatagramBatch batch, quint64 droppedBefore = 0);

    // Receiving thread: has the consumer serve what is queued (or report what
    // was lost), unless it is already due to.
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
    struct Entry
    {
        int source;
        Datagram datagram;
    };

    DatagramBatch takeChunk();
    void wakeIfQueued();
    static qsizetype cost(const Datagram &datagram);

    std::function<void()> m_wakeConsumer;
    mutable std::mutex m_mutex;
    std::deque<Entry> m_queue;
    std::map<int, qsizetype> m_queuedBytes;
    qsizetype m_limitBytes = DefaultLimitBytes;
    quint64 m_lost = 0;
    bool m_wakePending = false;
    bool m_serving = false; // read and written by the consuming thread only
};

} // namespace Syslog
