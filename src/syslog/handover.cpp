#include "syslog/handover.h"

#include <QElapsedTimer>
#include <utility>

namespace Syslog {

namespace {

// One consumer call takes at most this many datagrams: the daily log writes
// them in a few system calls, the list adds them in one step.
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
    m_lost += droppedBefore;
    qsizetype &queuedBytes = m_queuedBytes[source];
    for (Datagram &datagram : batch) {
        const qsizetype bytes = cost(datagram);
        if (queuedBytes + bytes > m_limitBytes) {
            ++m_lost;
            continue;
        }
        queuedBytes += bytes;
        m_queue.push_back({source, std::move(datagram)});
    }
}

void HandOver::wake()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_wakePending)
            return;
        m_wakePending = true;
    }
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
    const std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_queuedBytes.clear();
}

quint64 HandOver::lostCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_lost;
}

DatagramBatch HandOver::takeChunk()
{
    DatagramBatch chunk;
    const std::lock_guard lock(m_mutex);
    m_wakePending = false;
    chunk.reserve(std::min(m_queue.size(), ChunkDatagrams));
    while (!m_queue.empty() && chunk.size() < ChunkDatagrams) {
        Entry &entry = m_queue.front();
        m_queuedBytes[entry.source] -= cost(entry.datagram);
        chunk.push_back(std::move(entry.datagram));
        m_queue.pop_front();
    }
    return chunk;
}

void HandOver::wakeIfQueued()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_queue.empty() || m_wakePending)
            return;
        m_wakePending = true;
    }
    m_wakeConsumer();
}

qsizetype HandOver::cost(const Datagram &datagram)
{
    return datagram.bytes.size() + BytesPerDatagramBeyondText;
}

} // namespace Syslog
