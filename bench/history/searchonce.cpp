/*
 * Builds a matcher from the request, runs one HistorySearch to completion inside the Qt event
 * loop, then prints hit count, timings and peak memory. The search's signals feed a SearchResults
 * and print source notes, and its finished signal quits the loop so exec returns. A precise 5 ms
 * timer on the same thread records the longest lateness between two ticks as the stall. The start
 * time and first tick are set just before the search starts, so first_ms and stall_ms count from
 * that moment.
 */
#include "searchonce.h"

#include "clock.h"
#include "history/historysearch.h"
#include "history/searchresults.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace BenchHistory {

namespace {

// The probe's period: a stall is the time between two ticks beyond it.
constexpr int ProbeMilliseconds = 5;

// The process's peak resident memory since exec (VmHWM), in KiB.
long long peakResidentKiB()
{
    // Returns -1 when the file cannot be opened or holds no VmHWM line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

int runSearchOnce(const SearchOnce &search)
{
    auto matcher = History::LineMatcher::create(
        History::MatchOptions{search.text, search.regularExpression, search.caseSensitive, false});
    // A bad pattern ends the run with exit code 2 before any search starts.
    if (const auto *error = std::get_if<History::PatternError>(&matcher)) {
        std::fprintf(stderr, "pattern error at %lld: %s\n", qlonglong(error->offset),
                     qPrintable(error->message));
        return 2;
    }

    History::HistorySearch historySearch;
    History::SearchResults results;
    double started = 0;
    double firstHits = -1;
    double lastTick = 0;
    double longestStall = 0;

    QObject::connect(&historySearch, &History::HistorySearch::sourcesListed,
                     [&](const QList<History::SearchSource> &sources) { results.reset(sources); });
    QObject::connect(&historySearch, &History::HistorySearch::hitsFound,
                     [&](int source, const QList<History::SearchHit> &hits) {
                         // Only the first batch of hits sets this; with no hits it stays -1, so
                         // first_ms prints -1000.0.
                         if (firstHits < 0)
                             firstHits = Bench::monotonicSeconds() - started;
                         results.append(source, hits);
                     });
    QObject::connect(&historySearch, &History::HistorySearch::sourceDone,
                     [&](int source, const History::SourceOutcome &outcome) {
                         results.setOutcome(source, outcome);
                         if (!outcome.note.isEmpty())
                             std::fprintf(stderr, "%s\n", qPrintable(outcome.note));
                     });
    QObject::connect(&historySearch, &History::HistorySearch::finished, qApp, &QCoreApplication::quit);

    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbeMilliseconds);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = Bench::monotonicSeconds();
        // Example: ticks at 0.000 s and 0.012 s give 0.012 - 0.000 - 0.005 = 0.007 s, a 7 ms
        // stall.
        longestStall = std::max(longestStall, now - lastTick - ProbeMilliseconds / 1000.0);
        lastTick = now;
    });

    History::SearchRequest request;
    request.programDir = search.programDir;
    request.today = QDate(2099, 12, 31);
    started = Bench::monotonicSeconds();
    lastTick = started;
    probe.start();
    // The error case returned above, so the variant holds a LineMatcher here.
    historySearch.start(request, std::get<History::LineMatcher>(matcher));
    QCoreApplication::exec();
    const double wall = Bench::monotonicSeconds() - started;
    std::printf("hits=%lld wall_ms=%.1f first_ms=%.1f stall_ms=%.1f peak_kib=%lld\n",
                qlonglong(results.size()), wall * 1000, firstHits * 1000, std::max(0.0, longestStall) * 1000,
                peakResidentKiB());
    return 0;
}

} // namespace BenchHistory
