#include "syslog/logretention.h"

#include "syslog/dailylog.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace Syslog {

std::optional<QDate> dailyLogFileDate(const QString &fileName, const QDate &today)
{
    static const QRegularExpression pattern(
        QStringLiteral("^syslog_([1-9][0-9]?)_([1-9][0-9]?)_([0-9]{2})\\.txt$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const int twoDigits = match.captured(3).toInt();
    const int year = today.year() - today.year() % 100 + twoDigits;
    const QDate date(year, match.captured(2).toInt(), match.captured(1).toInt());
    // The round trip rejects impossible days such as 31_2.
    if (!date.isValid() || dailyLogFileName(date) != fileName)
        return std::nullopt;
    return date;
}

QStringList expiredDailyLogs(const QStringList &fileNames, const QDate &today, int keepDays)
{
    QStringList expired;
    if (keepDays <= 0)
        return expired;
    for (const QString &name : fileNames) {
        const auto date = dailyLogFileDate(name, today);
        if (date && date->daysTo(today) > keepDays)
            expired += name;
    }
    return expired;
}

int deleteExpiredDailyLogs(const QString &programDir, const QDate &today, int keepDays)
{
    if (keepDays <= 0)
        return 0;
    const QDir logFiles(programDir + QStringLiteral("/logfiles"));
    // Symbolic links and directories are not the program's own files.
    const QStringList candidates = logFiles.entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    int deleted = 0;
    for (const QString &name : expiredDailyLogs(candidates, today, keepDays)) {
        if (QFile::remove(logFiles.filePath(name)))
            ++deleted;
    }
    return deleted;
}

int msecsToNextDateCheck(const QDateTime &now)
{
    constexpr qint64 hour = 60 * 60 * 1000;
    QDateTime afterMidnight = now;
    afterMidnight.setDate(now.date().addDays(1));
    afterMidnight.setTime(QTime(0, 0, 1));
    return int(qBound<qint64>(1000, now.msecsTo(afterMidnight), hour));
}

LogRetention::LogRetention(QString programDir, std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent), m_programDir(std::move(programDir)), m_clock(std::move(clock))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LogRetention::checkDate);
}

void LogRetention::start(int keepDays)
{
    m_keepDays = keepDays;
    m_timer.stop();
    if (m_keepDays <= 0)
        return;
    const QDateTime now = m_clock();
    sweep(now.date());
    m_timer.start(msecsToNextDateCheck(now));
}

void LogRetention::checkDate()
{
    const QDateTime now = m_clock();
    if (now.date() != m_sweptOn)
        sweep(now.date());
    m_timer.start(msecsToNextDateCheck(now));
}

void LogRetention::sweep(const QDate &today)
{
    m_sweptOn = today;
    Q_EMIT swept(deleteExpiredDailyLogs(m_programDir, today, m_keepDays));
}

} // namespace Syslog
