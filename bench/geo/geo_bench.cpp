// corvane-bench-geo: what the country and network of a line's source cost, and
// what reading the kind of probe costs. A look-up goes to the location
// database (libloc) only the first time an address is seen; after that the
// cache answers. Measured for each case a line can meet:
//   parse             the source's text to an address, nothing more
//   databaseCold      the database itself, every address new (no cache)
//   reservedRange      a private or documentation source (no database)
//   cacheWarm         a line of a scan: the source seen before (200 sources)
//   cacheFlood        every line a new source (spoofed flood): database plus
//                     the cache's turnover; "turnover_us" is the line that
//                     drops a generation
//   scanKindPerLine   the kind of probe and the source's danger counts
// Needs the package libloc-database; without it the database cases say so.
#include "geo/address.h"
#include "geo/locationcache.h"
#include "geo/locationdatabase.h"
#include "insight/scankind.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

// Public IPv4 addresses spread over the space, as their text.
QList<QByteArray> publicSources(int count, quint32 seed = 1)
{
    QRandomGenerator random(seed);
    QList<QByteArray> sources;
    while (sources.size() < count) {
        const quint32 value = random.generate();
        const QByteArray text =
            QByteArray::number(value >> 24) + '.' + QByteArray::number(value >> 16 & 0xff) + '.' +
            QByteArray::number(value >> 8 & 0xff) + '.' + QByteArray::number(value & 0xff);
        if (!Geo::reservedRange(*Geo::Address::parse(text)))
            sources += text;
    }
    return sources;
}

bool databaseReady(benchmark::State &state, const Geo::LocationDatabase &database)
{
    if (database.isAvailable())
        return true;
    state.SkipWithError(database.unavailableText().toUtf8().constData());
    return false;
}

void parse(benchmark::State &state)
{
    const QList<QByteArray> sources = publicSources(1000);
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Geo::Address::parse(sources[i]));
        i = (i + 1) % sources.size();
    }
}
BENCHMARK(parse);

void databaseCold(benchmark::State &state)
{
    Geo::LocationDatabase database;
    if (!databaseReady(state, database))
        return;
    QList<Geo::Address> addresses;
    for (const QByteArray &text : publicSources(100000))
        addresses += *Geo::Address::parse(text);
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(database.lookup(addresses[i]));
        i = (i + 1) % addresses.size();
    }
}
BENCHMARK(databaseCold);

void reservedRange(benchmark::State &state)
{
    Geo::LocationDatabase database;
    const auto address = *Geo::Address::parse("192.168.178.20");
    for (auto _ : state)
        benchmark::DoNotOptimize(database.lookup(address));
}
BENCHMARK(reservedRange);

void cacheWarm(benchmark::State &state)
{
    Geo::LocationCache cache{Geo::LocationDatabase()};
    if (!databaseReady(state, cache.database()))
        return;
    const QList<QByteArray> sources = publicSources(int(state.range(0)));
    for (const QByteArray &source : sources)
        cache.lookup(QByteArrayView(source));
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.lookup(QByteArrayView(sources[i])));
        i = (i + 1) % sources.size();
    }
    state.counters["database_lookups"] = double(cache.databaseLookups());
}
BENCHMARK(cacheWarm)->Arg(200)->Arg(20000);

void cacheFlood(benchmark::State &state)
{
    Geo::LocationCache cache{Geo::LocationDatabase()};
    if (!databaseReady(state, cache.database()))
        return;
    const QList<QByteArray> sources = publicSources(1 << 20, 2);
    qsizetype i = 0;
    double turnoverMicroseconds = 0;
    int turnovers = 0;
    for (auto _ : state) {
        const qsizetype heldBefore = cache.size();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(cache.lookup(QByteArrayView(sources[i])));
        if (cache.size() < heldBefore) {
            turnoverMicroseconds +=
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            ++turnovers;
        }
        i = (i + 1) % sources.size();
    }
    // The line that turns a generation over drops the old one at once.
    state.counters["turnover_us"] = turnovers > 0 ? turnoverMicroseconds / turnovers : 0;
    state.counters["held"] = double(cache.size());
}
BENCHMARK(cacheFlood);

void scanKindPerLine(benchmark::State &state)
{
    // The port comes from the filter fields the statistics read anyway.
    QList<QByteArray> lines;
    for (int i = 0; i < 4000; ++i)
        lines +=
            "Tue 05.03.2024 14:05:09  : router >>Kernel.Warning<<DROP IN=ppp0 OUT= "
            "MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 SRC=203.0.113.5 DST=192.0.2.1 LEN=40 TOS=0x00 "
            "PREC=0x00 TTL=241 ID=54321 PROTO=TCP SPT=44512 DPT=" +
            QByteArray::number(1 + i) + " WINDOW=1024 RES=0x00 SYN URGP=0 ";
    Insight::ScanProfile profile;
    qsizetype i = 0;
    qint64 now = 0;
    for (auto _ : state) {
        profile.add(Insight::scanKind(lines[i]), quint16(1 + i), now);
        i = (i + 1) % lines.size();
        now += 10;
    }
    benchmark::DoNotOptimize(profile.dangerLevel());
}
BENCHMARK(scanKindPerLine);

} // namespace

BENCHMARK_MAIN();
