/*
 * Answers look-ups from two hash generations before asking the database, and counts each look-up
 * that reaches the database.
 */
#include "geo/locationcache.h"

#include <algorithm>
#include <utility>

namespace Geo {

LocationCache::LocationCache(LocationDatabase database, qsizetype capacity)
    : m_database(std::move(database)), m_generationSize(std::max<qsizetype>(capacity / 2, 1))
{}

std::optional<Location> LocationCache::lookup(QByteArrayView addressText)
{
    const std::optional<Address> address = Address::parse(addressText);
    if (!address)
        return std::nullopt;
    return lookup(*address);
}

Location LocationCache::lookup(const Address &address)
{
    const auto young = m_young.constFind(address);
    if (young != m_young.cend())
        return *young;

    Location location;
    const auto old = m_old.find(address);
    if (old != m_old.end()) {
        // The answer is taken out of the old generation, so an address is never held twice and
        // size stays within two generations.
        location = std::move(*old);
        m_old.erase(old);
    } else {
        location = m_database.lookup(address);
        ++m_databaseLookups;
    }
    // Rotation comes before the insert, so the young table never grows past one generation; an
    // answer just moved out of the old table survives, because it goes into the new young table.
    if (m_young.size() >= m_generationSize) {
        m_old = std::exchange(m_young, {});
        m_young.reserve(m_generationSize);
    }
    m_young.insert(address, location);
    return location;
}

qsizetype LocationCache::size() const
{
    return m_young.size() + m_old.size();
}

} // namespace Geo
