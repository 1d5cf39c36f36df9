#pragma once

#include "lookup/advancedinfo.h"

#include <QByteArray>
#include <QHash>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// Reverse names remembered for a few minutes, answers and failures alike, so a
// second look-up of the same source answers at once instead of asking a
// resolver that may take seconds. Look-ups run on worker threads, so the cache
// is safe to share between threads; the resolver is asked without the lock
// held.
namespace Lookup {

class ReverseNameCache
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::minutes defaultLifetime{5};
    // Beyond this many names, expired ones are dropped, and all of them when
    // none has expired: the cache never grows without bound.
    static constexpr qsizetype maxEntries = 4096;

    explicit ReverseNameCache(ReverseLookupFunction lookup, std::chrono::seconds lifetime = defaultLifetime,
                              Clock clock = std::chrono::steady_clock::now);

    // The name of `text` as the resolver gave it (or "Invalid IP address"),
    // from the cache while that answer is younger than the lifetime.
    QByteArray lookup(const QByteArray &text);
    // The answer the cache holds for `text` while it is younger than the
    // lifetime, without asking the resolver: nullopt when it would have to.
    std::optional<QByteArray> cached(const QByteArray &text) const;

private:
    struct Entry
    {
        QByteArray name;
        std::chrono::steady_clock::time_point expires;
    };

    void store(const QByteArray &text, const QByteArray &name, std::chrono::steady_clock::time_point now);

    const ReverseLookupFunction m_lookup;
    const std::chrono::seconds m_lifetime;
    const Clock m_clock;
    mutable std::mutex m_mutex;
    QHash<QByteArray, Entry> m_entries;
};

} // namespace Lookup
