// The busiest countries among sources: one row per country, reserved ranges
// under their kind, public addresses without a country under "unknown".
#include "geo/countrytally.h"

#include <QtTest>

using Geo::AddressKind;
using Geo::CountryRow;
using Geo::Location;

class TestCountryTally : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rows();
    void fewerRowsThanAsked();
};

namespace {

Location country(const char *code, const char *name)
{
    Location location;
    location.countryCode = code;
    location.countryName = name;
    return location;
}

Location range(AddressKind kind)
{
    Location location;
    location.kind = kind;
    return location;
}

} // namespace

void TestCountryTally::rows()
{
    Geo::CountryTally tally;
    tally.add(country("DE", "Germany"), 50);
    tally.add(country("US", "United States of America"), 30);
    tally.add(country("DE", "Germany"), 5);
    tally.add(range(AddressKind::Private), 30);
    tally.add(range(AddressKind::Private), 1);
    tally.add(Location(), 7);                   // public, not in the data
    tally.add(country("EU", ""), 7);            // a code the data has no name for
    tally.add(range(AddressKind::Loopback), 7); // ties: more sources, then name
    tally.add(country("NL", "Netherlands"), 3);

    const QList<CountryRow> expected = {
        {"DE", "Germany", 55, 2}, {{}, "private network", 31, 2}, {"US", "United States of America", 30, 1},
        {"EU", "EU", 7, 1},       {{}, "loopback", 7, 1},         {{}, "unknown", 7, 1},
    };
    QCOMPARE(tally.top(6), expected);
    const CountryRow netherlands{"NL", "Netherlands", 3, 1};
    QCOMPARE(tally.top(), expected + QList<CountryRow>{netherlands});
}

void TestCountryTally::fewerRowsThanAsked()
{
    Geo::CountryTally tally;
    QVERIFY(tally.top().isEmpty());
    tally.add(country("FR", "France"), 1);
    QCOMPARE(tally.top(0), QList<CountryRow>());
    QCOMPARE(tally.top(-1), QList<CountryRow>());
    QCOMPARE(tally.top(5).size(), 1);
}

QTEST_APPLESS_MAIN(TestCountryTally)
#include "tst_countrytally.moc"
