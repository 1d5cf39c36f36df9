#pragma once

#include "geo/address.h"
#include "geo/location.h"
#include "geo/locationdatabase.h"

#include <QByteArrayView>
#include <QHash>
#include <optional>

// The location database with the answers it gave kept in front of it, so that
// a source seen again (a scan sends hundreds of lines from one address) costs
// a hash look-up instead of a walk through the database. Bounded for a flood
// of spoofed sources: two generations of at most half the capacity each. New
// answers go into the young one; when it is full it becomes the old one and
// the old one is dropped. An answer found in the old generation moves back
// into the young one, so the addresses in use survive and those not seen for
// a generation go.
//
// Like the database it owns, a cache belongs to one thread.
namespace Geo {

class LocationCache
{
public:
    static constexpr qsizetype defaultCapacity = 65536;

    explicit LocationCache(LocationDatabase database, qsizetype capacity = defaultCapacity);

    const LocationDatabase &database() const { return m_database; }

    // nullopt when the text is not an address.
    std::optional<Location> lookup(QByteArrayView addressText);
    Location lookup(const Address &address);

    // Answers held, at most the capacity.
    qsizetype size() const;
    // How many look-ups the cache could not answer and passed to the database.
    qint64 databaseLookups() const { return m_databaseLookups; }

private:
    LocationDatabase m_database;
    qsizetype m_generationSize;
    QHash<Address, Location> m_young;
    QHash<Address, Location> m_old;
    qint64 m_databaseLookups = 0;
};

} // namespace Geo
