// The cache in front of the location database: a repeated source is answered
// without the database, the size stays within the capacity under a flood of
// new sources, and the sources in use survive the turnover.
#include "geo/locationcache.h"

#include <QTemporaryDir>
#include <QtTest>

using Geo::Address;
using Geo::AddressKind;
using Geo::LocationCache;
using Geo::LocationDatabase;

namespace {

QByteArray nthAddress(int n)
{
    return "198.18." + QByteArray::number(n >> 8 & 0xff) + '.' + QByteArray::number(n & 0xff);
}

// The cache logic does not depend on what the database holds: without a
// database every address still gets its answer, and a count of look-ups.
LocationDatabase noDatabase()
{
    return LocationDatabase(QStringLiteral("/nonexistent/corvane-test/database.db"));
}

} // namespace

class TestLocationCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void repeatedSourceSkipsTheDatabase();
    void notAnAddress();
    void hotSourcesSurviveTurnover();
    void floodStaysWithinCapacity();
    void sameAnswersAsTheDatabase();
};

void TestLocationCache::repeatedSourceSkipsTheDatabase()
{
    LocationCache cache(noDatabase());
    QCOMPARE(cache.lookup(QByteArrayView("192.168.1.20"))->kind, AddressKind::Private);
    QCOMPARE(cache.lookup(QByteArrayView("192.168.1.20"))->network, Geo::Network::parse("192.168.0.0/16"));
    QCOMPARE(cache.lookup(QByteArrayView("::ffff:192.168.1.20"))->kind, AddressKind::Private);
    QCOMPARE(cache.databaseLookups(), 1);
    QCOMPARE(cache.size(), 1);
    QVERIFY(!cache.database().isAvailable());
}

void TestLocationCache::notAnAddress()
{
    LocationCache cache(noDatabase());
    QVERIFY(!cache.lookup(QByteArrayView("router")));
    QVERIFY(!cache.lookup(QByteArrayView("")));
    QCOMPARE(cache.databaseLookups(), 0);
    QCOMPARE(cache.size(), 0);
}

void TestLocationCache::hotSourcesSurviveTurnover()
{
    // Two generations of two.
    LocationCache cache(noDatabase(), 4);
    const auto lookup = [&cache](const char *text) {
        cache.lookup(QByteArrayView(text));
    };
    lookup("10.0.0.1");
    lookup("10.0.0.2");
    lookup("10.0.0.3"); // 1 and 2 become the old generation
    lookup("10.0.0.1"); // found there, moves back to the young one
    QCOMPARE(cache.databaseLookups(), 3);
    lookup("10.0.0.4"); // 3 and 1 become old; 2, not seen since, goes
    lookup("10.0.0.1");
    lookup("10.0.0.3");
    QCOMPARE(cache.databaseLookups(), 4);
    lookup("10.0.0.2");
    QCOMPARE(cache.databaseLookups(), 5);
    QVERIFY(cache.size() <= 4);
}

void TestLocationCache::floodStaysWithinCapacity()
{
    // A scan's source among a flood of sources seen once: the scanner, seen
    // every tenth line, is looked up in the database once.
    LocationCache cache(noDatabase(), 1000);
    const QByteArray scanner("203.0.113.9");
    for (int i = 0; i < 20000; ++i) {
        cache.lookup(QByteArrayView(i % 10 == 0 ? scanner : nthAddress(i)));
        QVERIFY(cache.size() <= 1000);
    }
    QCOMPARE(cache.databaseLookups(), 1 + 20000 - 2000);
    QCOMPARE(cache.lookup(QByteArrayView(scanner))->kind, AddressKind::Documentation);
    QCOMPARE(cache.databaseLookups(), 1 + 20000 - 2000);
}

void TestLocationCache::sameAnswersAsTheDatabase()
{
    if (!QFileInfo::exists(LocationDatabase::defaultPath()))
        QSKIP("needs the package libloc-database (scripts/test installs it)");
    LocationDatabase database;
    LocationCache cache{LocationDatabase()};
    QVERIFY(cache.database().isAvailable());
    QCOMPARE(cache.database().createdAt(), database.createdAt());
    const QList<QByteArray> addresses = {"8.8.8.8", "2a00:1450:4001:80b::200e", "193.99.144.80", "4000::1",
                                         "172.20.1.1"};
    for (int round = 0; round < 2; ++round) {
        for (const QByteArray &text : addresses)
            QCOMPARE(*cache.lookup(QByteArrayView(text)), database.lookup(*Address::parse(text)));
    }
    QCOMPARE(cache.databaseLookups(), addresses.size());
}

QTEST_APPLESS_MAIN(TestLocationCache)
#include "tst_locationcache.moc"
