// corvane-bench-insight: what counting costs a received line. The statistics
// (severity, sender, minute, source and port counts) and the port-scan rule run
// on every line whether or not a window shows them, so their cost per line is
// what a flood pays on top of reception. Lines of a port scan, about 240 bytes,
// as a router logs them: from 200 sources, or (the argument 0) each from a
// source of its own, as in a flood with spoofed sources. And what the
// statistics window's refresh asks of the counts.
#include "geo/countrytally.h"
#include "geo/locationcache.h"
#include "insight/filterfields.h"
#include "insight/portscan.h"
#include "insight/statistics.h"

#include <QByteArray>
#include <QList>
#include <benchmark/benchmark.h>

namespace {

// `sources` 0: every line from another source.
QList<QByteArray> scanLines(int count, int sources = 200)
{
    QList<QByteArray> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int source = sources > 0 ? i % sources : i;
        lines += "Tue 05.03.2024 14:05:09  : router >>Kernel.Warning<<DROP IN=ppp0 OUT= "
                 "MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 SRC=10." +
                 QByteArray::number(source >> 16 & 0xff) + '.' + QByteArray::number(source >> 8 & 0xff) +
                 '.' + QByteArray::number(source & 0xff) +
                 " DST=192.0.2.1 LEN=40 TOS=0x00 PREC=0x00 TTL=241 ID=54321 PROTO=TCP "
                 "SPT=44512 DPT=" +
                 QByteArray::number(1 + i % 4000) + " WINDOW=1024 RES=0x00 SYN URGP=0 ";
    }
    return lines;
}

void statisticsPerLine(benchmark::State &state)
{
    const QList<QByteArray> lines = scanLines(100000, int(state.range(0)));
    Insight::Statistics statistics(1'709'647'509'000);
    qsizetype i = 0;
    qint64 now = 1'709'647'509'000;
    for (auto _ : state) {
        statistics.addLine(lines[i], now);
        if (++i == lines.size()) {
            i = 0;
            now += 1000;
        }
    }
    benchmark::DoNotOptimize(statistics.totalLines());
}
BENCHMARK(statisticsPerLine)->Arg(200)->Arg(0);

void portScanRulePerLine(benchmark::State &state)
{
    const QList<QByteArray> lines = scanLines(100000, int(state.range(0)));
    Insight::PortScanDetector detector;
    qsizetype i = 0;
    qint64 now = 0;
    for (auto _ : state) {
        const auto fields = Insight::readFilterFields(lines[i]);
        benchmark::DoNotOptimize(detector.observe(fields->source, *fields->port, now));
        if (++i == lines.size()) {
            i = 0;
            now += 1000;
        }
    }
}
BENCHMARK(portScanRulePerLine)->Arg(200)->Arg(0);

// What the statistics window asks of the counts at each refresh (once a second
// while it shows): the tables, and the countries of the 1,000 busiest sources
// through a location cache that has seen them before.
void statisticsTables(benchmark::State &state)
{
    const QList<QByteArray> lines = scanLines(100000, int(state.range(0)));
    Insight::Statistics statistics(1'709'647'509'000);
    for (const QByteArray &line : lines)
        statistics.addLine(line, 1'709'647'509'000);
    Geo::LocationCache locations{Geo::LocationDatabase()};
    for (auto _ : state) {
        const QList<Insight::SourceRow> busiest = statistics.topSources(1000);
        Geo::CountryTally countries;
        for (const Insight::SourceRow &source : busiest)
            countries.add(*locations.lookup(source.source), source.count);
        benchmark::DoNotOptimize(countries.top());
        benchmark::DoNotOptimize(statistics.topPorts());
        benchmark::DoNotOptimize(statistics.senders());
        benchmark::DoNotOptimize(statistics.linesPerMinute(1'709'647'509'000));
    }
}
BENCHMARK(statisticsTables)->Arg(200)->Arg(0);

} // namespace

BENCHMARK_MAIN();
