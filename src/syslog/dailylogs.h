#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

// Earlier days: the daily log files in "logfiles", found by their names, and
// one of them read back as lines for viewing.
namespace Syslog {

// Daily files are read whole; a day of a flood at full speed stays below this.
constexpr qint64 DailyLogReadLimit = qint64(1) << 30;

struct DailyLogFile
{
    QDate date;
    QString path;
};

// The regular files in <programDir>/logfiles named exactly like the program's
// daily files, newest day first. A two-digit year that would lie ahead of
// `today` stands for the century before. A missing directory lists nothing.
QList<DailyLogFile> listDailyLogs(const QString &programDir, const QDate &today);

// The lines of a daily file, each without its CR LF (a lone LF ends a line
// too); a last line without an ending counts. Throws Util::Error naming the
// file when it cannot be read, is not a regular file or is larger than
// DailyLogReadLimit.
QList<QByteArray> readDailyLog(const QString &path);

// The same on bytes already read.
QList<QByteArray> splitLogLines(const QByteArray &content);

} // namespace Syslog
