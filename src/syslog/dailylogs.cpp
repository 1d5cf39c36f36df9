/*
 * Finds the program's daily log files in "logfiles" and reads one back as lines. listDailyLogs
 * keeps only names that dailyLogFileDate accepts and sorts them newest day first; readDailyLog
 * reads the whole file up to DailyLogReadLimit and hands the bytes to splitLogLines.
 */
#include "syslog/dailylogs.h"

#include "common/regularfile.h"
#include "syslog/logretention.h"

#include <QDir>
#include <algorithm>

namespace Syslog {

QList<DailyLogFile> listDailyLogs(const QString &programDir, const QDate &today)
{
    const QDir logFiles(programDir + QStringLiteral("/logfiles"));
    QList<DailyLogFile> days;
    for (const QString &name : logFiles.entryList(QDir::Files | QDir::Hidden)) {
        auto date = dailyLogFileDate(name, today);
        if (!date)
            continue;
        // A date after today is taken as a hundred years earlier, so it sorts below every day up
        // to today.
        if (*date > today)
            date = date->addYears(-100);
        days.append(DailyLogFile{*date, logFiles.filePath(name)});
    }
    std::sort(days.begin(), days.end(),
              [](const DailyLogFile &a, const DailyLogFile &b) { return a.date > b.date; });
    return days;
}

QList<QByteArray> readDailyLog(const QString &path)
{
    return splitLogLines(Util::readRegularFile(path, DailyLogReadLimit));
}

QList<QByteArray> splitLogLines(const QByteArray &content)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        // `next` skips the LF; with no LF left, the rest is the last line, so "a\r\nb" gives "a"
        // and "b".
        const qsizetype next = end < 0 ? content.size() : end + 1;
        if (end < 0)
            end = content.size();
        // The `end > start` check keeps an empty line from looking back before its start.
        if (end > start && content.at(end - 1) == '\r')
            --end;
        lines.append(content.sliced(start, end - start));
        start = next;
    }
    return lines;
}

} // namespace Syslog
