#include "statistics/reversenameworkers.h"

#include "lookup/reversenamecache.h"

#include <QSet>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace Statistics {

struct ReverseNameWorkers::Shared
{
    explicit Shared(std::shared_ptr<Lookup::ReverseNameCache> names) : cache(std::move(names)) {}

    const std::shared_ptr<Lookup::ReverseNameCache> cache;
    std::mutex mutex;
    std::deque<QByteArray> waiting;
    QSet<QByteArray> pending; // waiting or being looked up
    int threads = 0;
};

ReverseNameWorkers::ReverseNameWorkers(std::shared_ptr<Lookup::ReverseNameCache> cache)
    : m_shared(std::make_shared<Shared>(std::move(cache)))
{
    Q_ASSERT(m_shared->cache);
}

// The threads keep what they share: nothing to wait for.
ReverseNameWorkers::~ReverseNameWorkers() = default;

std::optional<QByteArray> ReverseNameWorkers::name(const QByteArray &address)
{
    if (std::optional<QByteArray> known = m_shared->cache->cached(address))
        return known;
    const std::lock_guard lock(m_shared->mutex);
    if (!m_shared->pending.contains(address) && qsizetype(m_shared->waiting.size()) < maxWaiting) {
        m_shared->pending.insert(address);
        m_shared->waiting.push_back(address);
    }
    if (!m_shared->waiting.empty() && m_shared->threads < maxThreads) {
        try {
            std::thread(work, m_shared).detach();
            ++m_shared->threads;
        } catch (const std::system_error &) {
            // No thread to be had now: the addresses wait for the next call.
        }
    }
    return std::nullopt;
}

qsizetype ReverseNameWorkers::pending() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->pending.size();
}

void ReverseNameWorkers::work(const std::shared_ptr<Shared> &shared)
{
    for (;;) {
        QByteArray address;
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->waiting.empty()) {
                --shared->threads;
                return;
            }
            address = std::move(shared->waiting.front());
            shared->waiting.pop_front();
        }
        try {
            shared->cache->lookup(address);
        } catch (...) {
            // Exceptions stay on this thread; the window asks again at its next refresh.
        }
        const std::lock_guard lock(shared->mutex);
        shared->pending.remove(address);
    }
}

} // namespace Statistics
