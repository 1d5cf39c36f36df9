#include "lookup/reversenamecache.h"

namespace Lookup {

ReverseNameCache::ReverseNameCache(ReverseLookupFunction lookup, std::chrono::seconds lifetime, Clock clock)
    : m_lookup(std::move(lookup)), m_lifetime(lifetime), m_clock(std::move(clock))
{}

QByteArray ReverseNameCache::lookup(const QByteArray &text)
{
    if (std::optional<QByteArray> known = cached(text))
        return *std::move(known);
    const QByteArray name = m_lookup(text);
    const std::lock_guard lock(m_mutex);
    store(text, name, m_clock());
    return name;
}

std::optional<QByteArray> ReverseNameCache::cached(const QByteArray &text) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.constFind(text);
    if (found != m_entries.cend() && m_clock() < found->expires)
        return found->name;
    return std::nullopt;
}

void ReverseNameCache::store(const QByteArray &text, const QByteArray &name,
                             std::chrono::steady_clock::time_point now)
{
    if (m_entries.size() >= maxEntries && !m_entries.contains(text)) {
        m_entries.removeIf([now](const auto &entry) { return entry.value().expires <= now; });
        if (m_entries.size() >= maxEntries)
            m_entries.clear();
    }
    m_entries.insert(text, {name, now + m_lifetime});
}

} // namespace Lookup
