/*
 * Builds the days a history search goes through from the daily files in "logfiles", kept to a date
 * range and sorted newest first.
 */
#include "history/searchsource.h"

#include "syslog/logretention.h"

#include <QDir>
#include <algorithm>

namespace History {

namespace {

bool inRange(const QDate &date, const QDate &from, const QDate &to)
{
    // Both bounds are inclusive; a null bound leaves that side open.
    return (from.isNull() || date >= from) && (to.isNull() || date <= to);
}

} // namespace

QList<SearchSource> listSearchSources(const QString &programDir, const QDate &today, const QDate &from,
                                      const QDate &to, bool withList)
{
    QList<SearchSource> days;
    const QDir logFiles(programDir + QStringLiteral("/logfiles"));
    // QDir::System lists FIFOs, sockets and devices, which the search names
    // and skips rather than leaving the user to wonder about the day.
    for (const QString &name : logFiles.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        auto date = Syslog::dailyLogFileDate(name, today);
        if (!date)
            continue;
        // A date read as later than today is taken as a century earlier, e.g. 2099 becomes 1999.
        if (*date > today)
            date = date->addYears(-100);
        if (inRange(*date, from, to))
            days.append(SearchSource{SearchSource::Kind::DayFile, *date, logFiles.filePath(name)});
    }
    std::sort(days.begin(), days.end(),
              [](const SearchSource &a, const SearchSource &b) { return a.date > b.date; });
    // Added after the sort so today's list comes before every file.
    if (withList && inRange(today, from, to))
        days.prepend(SearchSource{SearchSource::Kind::TodaysList, today, QString()});
    return days;
}

} // namespace History
