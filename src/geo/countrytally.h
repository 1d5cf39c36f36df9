#pragma once

#include "geo/location.h"

#include <QByteArray>
#include <QHash>
#include <QList>

// The busiest countries among a set of sources, for the statistics window:
// each source's location and line count go in, one row per country comes out.
// Sources of a reserved range are counted under the range's kind ("private
// network"), public ones without a country under "unknown", so the rows add
// up to every line given.
namespace Geo {

struct CountryRow
{
    QByteArray code; // "DE"; empty for a kind of range or "unknown"
    QByteArray name; // "Germany", "private network", "unknown"
    qint64 lines = 0;
    qint64 sources = 0;

    bool operator==(const CountryRow &) const = default;
};

class CountryTally
{
public:
    void add(const Location &location, qint64 lines);
    // Busiest first; ties by more sources, then by name.
    QList<CountryRow> top(int count = 10) const;

private:
    QHash<QByteArray, CountryRow> m_rows; // by code, or by name without one
};

} // namespace Geo
