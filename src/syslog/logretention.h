#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

// Keeping "logfiles" tidy: with KeepDays set, the daily log files of days more
// than that many days before today are deleted at start and after every
// midnight. Only regular files whose name is exactly a daily file's name
// ("syslog_D_M_YY.txt", as dailyLogFileName makes it) are ever touched, so a
// file the user put there, a saved list or a renamed copy stays.
namespace Syslog {

// The day a daily log file's name stands for, or nullopt when the name is not
// exactly one the program makes. The two-digit year is taken in today's
// century: a day that then lies ahead is never old enough to be deleted.
std::optional<QDate> dailyLogFileDate(const QString &fileName, const QDate &today);

// The names among `fileNames` whose day lies more than `keepDays` days before
// `today`, in the given order; none when keepDays is 0 or less.
QStringList expiredDailyLogs(const QStringList &fileNames, const QDate &today, int keepDays);

// Deletes the expired daily files in <programDir>/logfiles; returns how many
// were deleted. A file that cannot be deleted stays and is tried again at the
// next pass; a missing directory deletes nothing.
int deleteExpiredDailyLogs(const QString &programDir, const QDate &today, int keepDays);

// How long to wait before the next look at the date: until just after the
// coming midnight, but never more than an hour, so a changed clock or a
// suspended machine is noticed soon.
int msecsToNextDateCheck(const QDateTime &now);

// Runs deleteExpiredDailyLogs at start and whenever the date has changed.
class LogRetention : public QObject
{
    Q_OBJECT

public:
    LogRetention(QString programDir, std::function<QDateTime()> clock, QObject *parent = nullptr);

    // Sweeps at once and then after each midnight; 0 or less stops.
    void start(int keepDays);

Q_SIGNALS:
    // A pass has run and deleted `count` files.
    void swept(int count);

private:
    void checkDate();
    void sweep(const QDate &today);

    QString m_programDir;
    std::function<QDateTime()> m_clock;
    int m_keepDays = 0;
    QDate m_sweptOn;
    QTimer m_timer;
};

} // namespace Syslog
