#include "syslog/dailylog.h"

#include "common/error.h"
#include "common/regularfile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace Syslog {

QString dailyLogFileName(const QDate &date)
{
    return QStringLiteral("syslog_%1_%2_%3.txt")
        .arg(date.day())
        .arg(date.month())
        .arg(date.year() % 100, 2, 10, QLatin1Char('0'));
}

QString dailyLogPath(const QString &programDir, const QDate &date)
{
    return programDir + QStringLiteral("/logfiles/") + dailyLogFileName(date);
}

DailyLog::DailyLog(QString programDir) : m_programDir(std::move(programDir)) {}

DailyLog::~DailyLog()
{
    close();
}

void DailyLog::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void DailyLog::WriteDailyLog(const QDate &date, const QList<QByteArray> &lines)
{
    if (date != m_date) {
        close();
        m_date = date;
        m_path = QFile::encodeName(dailyLogPath(m_programDir, date));
        m_lineEndOwed = false;
    }
    if (m_fd >= 0 && !stillValid())
        close();
    if (m_fd < 0)
        open();
    if (const int error = writeLines(lines)) {
        close();
        throw Util::Error(Util::systemErrorText(error));
    }
}

namespace {

// Writes all of `parts`, going on after a short write; returns 0, or the errno
// of the write that failed. `written` counts the bytes that reached the file.
int writeAll(int fd, std::vector<iovec> &parts, ssize_t &written)
{
    written = 0;
    size_t first = 0;
    while (first < parts.size()) {
        const ssize_t count =
            ::writev(fd, parts.data() + first, int(std::min<size_t>(parts.size() - first, IOV_MAX)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        written += count;
        size_t left = size_t(count);
        while (first < parts.size() && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            ++first;
        }
        if (left > 0) {
            parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return 0;
}

} // namespace

// The lines go out with one writev per up to 511 lines. A write that breaks off
// (disk full) is cut back to the last whole line, so the file never holds half
// a line that the next one would be glued to; where the cut fails, the next
// write begins with CR LF instead.
int DailyLog::writeLines(const QList<QByteArray> &lines)
{
    static char lineEnd[] = {'\r', '\n'};
    constexpr qsizetype chunk = 511; // two parts per line and the owed line end fit IOV_MAX
    for (qsizetype next = 0; next < lines.size();) {
        const qsizetype count = std::min(chunk, lines.size() - next);
        std::vector<iovec> parts;
        parts.reserve(size_t(count) * 2 + 1);
        if (m_lineEndOwed)
            parts.push_back({lineEnd, sizeof lineEnd});
        for (qsizetype i = next; i < next + count; ++i) {
            parts.push_back({const_cast<char *>(lines[i].constData()), size_t(lines[i].size())});
            parts.push_back({lineEnd, sizeof lineEnd});
        }
        ssize_t written = 0;
        const int error = writeAll(m_fd, parts, written);
        if (error == 0) {
            m_lineEndOwed = false;
            next += count;
            continue;
        }

        // How much of the write is whole records: the owed line end, then lines.
        ssize_t whole = 0;
        if (written >= (m_lineEndOwed ? ssize_t(sizeof lineEnd) : 0)) {
            whole = m_lineEndOwed ? ssize_t(sizeof lineEnd) : 0;
            m_lineEndOwed = false;
            for (qsizetype i = next; i < next + count; ++i) {
                const ssize_t end = whole + ssize_t(lines[i].size()) + ssize_t(sizeof lineEnd);
                if (end > written)
                    break;
                whole = end;
            }
        }
        if (written > whole && !cutBack(written - whole))
            m_lineEndOwed = true;
        return error;
    }
    return 0;
}

// Removes the last `bytes` of the file: the piece of a line a short write left.
bool DailyLog::cutBack(ssize_t bytes)
{
    struct stat status;
    return ::fstat(m_fd, &status) == 0 && status.st_size >= bytes &&
           ::ftruncate(m_fd, status.st_size - bytes) == 0;
}

namespace {

qint64 coarseMilliseconds()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

// A deleted file (the "logfiles" directory removed with its files) is noticed
// at the very next line: fstat needs no path walk. Whether the path still
// names the open file (moved away, directory renamed) costs a path look-up, so
// it is checked at most every 100 ms.
bool DailyLog::stillValid()
{
    struct stat status;
    if (::fstat(m_fd, &status) != 0 || status.st_nlink == 0)
        return false;
    const qint64 now = coarseMilliseconds();
    if (now - m_pathCheckedAt < 100)
        return true;
    m_pathCheckedAt = now;
    return ::stat(m_path.constData(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode;
}

void DailyLog::open()
{
    const int fd = Util::openRegularFile(QFile::decodeName(m_path), O_WRONLY | O_APPEND | O_CREAT);
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        throw Util::cannotOpenFile(QFile::decodeName(m_path), Util::systemErrorText(error));
    }
    m_fd = fd;
    m_pathCheckedAt = coarseMilliseconds();
    m_device = status.st_dev;
    m_inode = status.st_ino;
}

} // namespace Syslog
