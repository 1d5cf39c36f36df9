#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <sys/types.h>

// The daily log file: while saving is on, every log line is appended to the
// file of the day it arrived, in the program's "logfiles" directory.
//
// The file stays open between lines, and the lines that arrived together are
// written with one unbuffered write, which makes a line many times cheaper than
// opening and closing the file for each one. What reopening per line
// guaranteed still holds: every line is in the file (and readable by any other
// program) before the list shows it; and a new day, a deleted file or a "logfiles" directory taken away makes
// the next line open the path anew, which fails as before when the directory is
// missing. A file moved away (log rotation) is noticed within 100 ms.
namespace Syslog {

// "syslog_<day>_<month>_<yy>.txt": day and month without a leading zero, the
// year's last two digits with one, for example "syslog_5_3_24.txt".
QString dailyLogFileName(const QDate &date);

// <programDir>/logfiles/<dailyLogFileName(date)>
QString dailyLogPath(const QString &programDir, const QDate &date);

class DailyLog
{
public:
    explicit DailyLog(QString programDir);
    ~DailyLog();

    DailyLog(const DailyLog &) = delete;
    DailyLog &operator=(const DailyLog &) = delete;

    // Appends each line and CR LF to the file of `date` with one write,
    // creating the file (a regular one only) but never the "logfiles"
    // directory. Throws Util::Error when the file cannot be opened or not every
    // line could be written; its message is then the reason alone, for example
    // "No space left on device". Every line in the file stays whole; a failed
    // file is closed.
    void WriteDailyLog(const QDate &date, const QList<QByteArray> &lines);

    // Closes the file; the next line opens it again.
    void close();

private:
    bool stillValid();
    int writeLines(const QList<QByteArray> &lines);
    bool cutBack(ssize_t bytes);
    void open();

    QString m_programDir;
    QDate m_date;
    QByteArray m_path;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    qint64 m_pathCheckedAt = 0;
    // The last write left half a line that could not be cut away: the next
    // write ends it first.
    bool m_lineEndOwed = false;
};

} // namespace Syslog
