#include "syslog/handover.h"

#include <QElapsedTimer>
#include <iterator>
#include <utility>

namespace Syslog {

namespace {

// One consumer call takes whole deliveries until it has at least this many
// datagrams: the daily log writes them in a few system calls, the list adds
// them in one step.
constexpr size_t ChunkDatagrams = 1024;
// After this long the event loop gets its turn before the next chunk.
constexpr qint64 ServeSliceMs = 15;

} // namespace

HandOver::HandOver(std::function<void()> wakeConsumer) : m_wakeConsumer(std::move(wakeConsumer)) {}

void HandOver::setLimitBytes(qsizetype limitBytes)
{
    const std::lock_guard lock(m_mutex);
    m_limitBytes = limitBytes;
}

void HandOver::deliver(int source, DatagramBatch batch, quint64 droppedBefore)
{
    const std::lock_guard lock(m_mutex);
    admit(source, batch, droppedBefore);
}

bool HandOver::tryDeliver(int source, DatagramBatch &batch, quint64 droppedBefore)
{
    const std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    admit(source, batch, droppedBefore);
    return true;
}

// With the lock held: keeps, in order, the datagrams that fit the share and
// queues them as one delivery.
void HandOver::admit(int source, DatagramBatch &batch, quint64 droppedBefore)
{
    m_lost += droppedBefore;
    qsizetype &queuedBytes = m_queuedBytes[source];
    qsizetype admittedBytes = 0;
    size_t kept = 0;
    for (Datagram &datagram : batch) {
        const qsizetype bytes = cost(datagram);
        if (queuedBytes + admittedBytes + bytes > m_limitBytes) {
            ++m_lost;
            continue;
        }
        admittedBytes += bytes;
        if (&batch[kept] != &datagram)
            batch[kept] = std::move(datagram);
        ++kept;
    }
    batch.resize(kept);
    queuedBytes += admittedBytes;
    if (!batch.empty())
        m_queue.push_back({source, std::move(batch), admittedBytes});
    batch.clear();
}

void HandOver::wake()
{
    if (!m_wakePending.exchange(true))
        m_wakeConsumer();
}

void HandOver::serve(const BatchConsumer &consume)
{
    if (m_serving)
        return;
    m_serving = true;
    QElapsedTimer slice;
    slice.start();
    do {
        const DatagramBatch chunk = takeChunk();
        if (chunk.empty())
            break;
        consume(chunk);
    } while (!slice.hasExpired(ServeSliceMs));
    m_serving = false;
    wakeIfQueued();
}

void HandOver::serveAll(const BatchConsumer &consume)
{
    if (m_serving)
        return; // the outer call goes on with the rest
    m_serving = true;
    for (DatagramBatch chunk = takeChunk(); !chunk.empty(); chunk = takeChunk())
        consume(chunk);
    m_serving = false;
}

void HandOver::discard()
{
    m_taken.clear();
    const std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_queuedBytes.clear();
}

quint64 HandOver::lostCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_lost;
}

// The queue is moved aside in one step, so a receiving thread never waits for
// more than that; the chunk is then put together without the lock, and only
// its bytes are given back to the shares under it. Each chunk clears the
// pending wake-up, which a serve() left to a nested event loop may have used:
// the caller's wakeIfQueued() then asks again for what is left.
DatagramBatch HandOver::takeChunk()
{
    {
        const std::lock_guard lock(m_mutex);
        m_wakePending.store(false);
        if (m_taken.empty())
            m_taken.swap(m_queue);
    }
    DatagramBatch chunk;
    std::map<int, qsizetype> servedBytes;
    while (!m_taken.empty() && chunk.size() < ChunkDatagrams) {
        Delivery &delivery = m_taken.front();
        servedBytes[delivery.source] += delivery.bytes;
        if (chunk.empty())
            chunk = std::move(delivery.datagrams);
        else
            std::move(delivery.datagrams.begin(), delivery.datagrams.end(), std::back_inserter(chunk));
        m_taken.pop_front();
    }
    if (!servedBytes.empty()) {
        const std::lock_guard lock(m_mutex);
        for (const auto &[source, bytes] : servedBytes)
            m_queuedBytes[source] -= bytes;
    }
    return chunk;
}

void HandOver::wakeIfQueued()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_queue.empty() && m_taken.empty())
            return;
    }
    wake();
}

qsizetype HandOver::cost(const Datagram &datagram)
{
    return datagram.bytes.size() + BytesPerDatagramBeyondText;
}

} // namespace Syslog
