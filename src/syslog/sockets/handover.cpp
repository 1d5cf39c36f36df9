#include "syslog/sockets/handover.h"

#include <QElapsedTimer>
#include <algorithm>
#include <thread>
#include <utility>

namespace Syslog {

namespace {

// One consumer call takes whole deliveries until it has at least this many
// datagrams: the daily log writes them in a few system calls, the list adds
// them in one step. Small enough that the UI thread steps aside often (see
// serve()).
constexpr size_t ChunkDatagrams = 128;
// After this long the event loop gets its turn before the next chunk.
constexpr qint64 ServeSliceMs = 15;

} // namespace

HandOver::HandOver(std::function<void()> wakeConsumer) : m_wakeConsumer(std::move(wakeConsumer)) {}

void HandOver::setLimitBytes(qsizetype limitBytes)
{
    const std::lock_guard lock(m_mutex);
    m_limitBytes = limitBytes;
}

void HandOver::deliver(int source, ReceivedBlock &block, quint64 droppedBefore)
{
    const std::lock_guard lock(m_mutex);
    admit(source, block, droppedBefore);
}

bool HandOver::tryDeliver(int source, ReceivedBlock &block, quint64 droppedBefore)
{
    const std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    admit(source, block, droppedBefore);
    return true;
}

bool HandOver::tryDeliverWhole(int source, ReceivedBlock &block, qsizetype shareBytes)
{
    if (block.empty())
        return true;
    const qsizetype blockCost = cost(block);
    const std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    const qsizetype queuedBytes = m_queuedBytes[source];
    if (queuedBytes > 0 && queuedBytes + blockCost > std::min(shareBytes, m_limitBytes))
        return false;
    enqueue(source, block, blockCost);
    return true;
}

void HandOver::deliverLast(int source, ReceivedBlock &block)
{
    if (block.empty())
        return;
    const qsizetype blockCost = cost(block);
    const std::lock_guard lock(m_mutex);
    enqueue(source, block, blockCost);
}

// With the lock held: keeps, in order, the datagrams that fit the share and
// queues them.
void HandOver::admit(int source, ReceivedBlock &block, quint64 droppedBefore)
{
    m_lost += droppedBefore;
    qsizetype &queuedBytes = m_queuedBytes[source];
    qsizetype admittedBytes = 0;
    block.keepOnly([&](QByteArrayView bytes) {
        const qsizetype bytesCost = cost(bytes);
        if (queuedBytes + admittedBytes + bytesCost > m_limitBytes) {
            ++m_lost;
            return false;
        }
        admittedBytes += bytesCost;
        return true;
    });
    if (block.empty()) {
        block.clear();
        return;
    }
    enqueue(source, block, admittedBytes);
}

// With the lock held: queues `block` as one delivery costing `bytes` and
// leaves a spare block in its place.
void HandOver::enqueue(int source, ReceivedBlock &block, qsizetype bytes)
{
    m_queuedBytes[source] += bytes;
    m_queue.push_back({source, std::move(block), bytes});
    block = ReceivedBlock();
    if (!m_spareBlocks.empty()) {
        block = std::move(m_spareBlocks.back());
        m_spareBlocks.pop_back();
    }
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
        // A receiving thread woken on this processor does not always take it
        // at once (the scheduler may find it has had its share); it would then
        // wait for the next clock tick, up to 4 ms, longer than a stock
        // receive buffer lasts under a flood. Stepping aside after each chunk
        // costs a system call when nothing else waits.
        std::this_thread::yield();
    } while (!slice.hasExpired(ServeSliceMs));
    m_serving = false;
    // A wake-up that came while a chunk's consumer ran a nested event loop
    // found this call busy and was spent: it no longer stands for what is
    // left, which is asked for anew.
    m_wakePending.store(false);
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
// more than that; the chunk is then put together without the lock (its copies
// made by this thread), and only its bytes and emptied blocks are given back
// under it. Each chunk clears the pending wake-up, which a serve() left to a
// nested event loop may have used: the caller's wakeIfQueued() then asks again
// for what is left.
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
    std::vector<ReceivedBlock> served;
    while (!m_taken.empty() && chunk.size() < ChunkDatagrams) {
        Delivery &delivery = m_taken.front();
        servedBytes[delivery.source] += delivery.bytes;
        const ReceivedBlock &block = delivery.datagrams;
        for (size_t i = 0; i < block.size(); ++i)
            chunk.push_back({block.bytes(i).toByteArray(), block.senderAddress(i)});
        if (served.size() < SpareBlocks) {
            delivery.datagrams.clear();
            served.push_back(std::move(delivery.datagrams));
        }
        m_taken.pop_front();
    }
    if (!servedBytes.empty()) {
        const std::lock_guard lock(m_mutex);
        for (const auto &[source, bytes] : servedBytes)
            m_queuedBytes[source] -= bytes;
        for (ReceivedBlock &block : served) {
            if (m_spareBlocks.size() == SpareBlocks)
                break;
            m_spareBlocks.push_back(std::move(block));
        }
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

qsizetype HandOver::cost(const ReceivedBlock &block)
{
    qsizetype bytes = 0;
    for (size_t i = 0; i < block.size(); ++i)
        bytes += cost(block.bytes(i));
    return bytes;
}

qsizetype HandOver::cost(QByteArrayView bytes)
{
    return bytes.size() + BytesPerDatagramBeyondText;
}

} // namespace Syslog
