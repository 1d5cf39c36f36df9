/*
 * Groups sources into rows keyed by country code, or by a fallback name for reserved kinds and for
 * public addresses without a country, then hands back the busiest rows in order.
 */
#include "geo/countrytally.h"

#include <algorithm>

namespace Geo {

void CountryTally::add(const Location &location, qint64 lines)
{
    CountryRow named;
    if (!location.isPublic()) {
        named.name = addressKindName(location.kind);
    } else if (location.countryCode.isEmpty()) {
        named.name = "unknown";
    } else {
        named.code = location.countryCode;
        named.name = location.countryName.isEmpty() ? location.countryCode : location.countryName;
    }
    // The first add for a key fixes the row's name: code "DE" added first without a name and later
    // with "Germany" keeps the name "DE".
    CountryRow &row = m_rows[named.code.isEmpty() ? named.name : named.code];
    if (row.name.isEmpty()) {
        row.code = named.code;
        row.name = named.name;
    }
    row.lines += lines;
    // Each call counts as one source.
    ++row.sources;
}

QList<CountryRow> CountryTally::top(int count) const
{
    QList<CountryRow> rows = m_rows.values();
    const auto busier = [](const CountryRow &a, const CountryRow &b) {
        if (a.lines != b.lines)
            return a.lines > b.lines;
        if (a.sources != b.sources)
            return a.sources > b.sources;
        return a.name < b.name;
    };
    // A negative count yields no rows, and a count above the number of rows yields them all; only
    // that many are sorted.
    const qsizetype shown = std::clamp<qsizetype>(count, 0, rows.size());
    std::partial_sort(rows.begin(), rows.begin() + shown, rows.end(), busier);
    rows.resize(shown);
    return rows;
}

} // namespace Geo
