#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

namespace Lookup {
class ReverseNameCache;
}

// Reverse names for the statistics window, looked up in the background
// through the program's shared cache. The window asks at every refresh and
// shows what the cache holds; an address it lacks is looked up on one of at
// most `maxThreads` threads, once at a time per address, from a queue of at
// most `maxWaiting` addresses (an address beyond is not queued: the window asks
// again at its next refresh). The answer reaches the window at the refresh
// after it came.
//
// Nothing waits for a resolver that hangs, not even at exit: the threads are
// detached and share ownership of the queue and the cache with this object, so
// an answer that comes after the window (or the program's objects) are gone
// still writes into memory that exists, and a thread blocked in the resolver
// ends with the process. (A QThreadPool would not do: its destructor, and for
// the global pool the application's, waits for every running task.)
namespace Statistics {

class ReverseNameWorkers
{
public:
    static constexpr int maxThreads = 2;
    static constexpr qsizetype maxWaiting = 32;

    explicit ReverseNameWorkers(std::shared_ptr<Lookup::ReverseNameCache> cache);
    ~ReverseNameWorkers();
    ReverseNameWorkers(const ReverseNameWorkers &) = delete;
    ReverseNameWorkers &operator=(const ReverseNameWorkers &) = delete;

    // The name the cache holds for `address` (as the resolver gave it, or
    // "Invalid IP address"); nullopt while it holds none, and then the address
    // is looked up in the background unless it is waiting or being looked up.
    std::optional<QByteArray> name(const QByteArray &address);

    // Addresses waiting or being looked up.
    qsizetype pending() const;

private:
    struct Shared;

    static void work(const std::shared_ptr<Shared> &shared);

    std::shared_ptr<Shared> m_shared;
};

} // namespace Statistics
