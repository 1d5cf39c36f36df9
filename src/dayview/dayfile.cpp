#include "dayview/dayfile.h"

#include "common/error.h"
#include "common/regularfile.h"
#include "syslog/dailylogs.h"

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace DayView {

namespace {

constexpr size_t PieceSize = size_t(1) << 20;

class FileCloser
{
public:
    explicit FileCloser(int fd) : m_fd(fd) {}
    ~FileCloser() { ::close(m_fd); }
    FileCloser(const FileCloser &) = delete;
    FileCloser &operator=(const FileCloser &) = delete;

private:
    int m_fd;
};

Util::Error tooLarge(const QString &path)
{
    return Util::cannotOpenFile(
        path, QStringLiteral("It is larger than %1 MiB.").arg(Syslog::DailyLogReadLimit >> 20));
}

Util::Error cannotRead(const QString &path, int error)
{
    return Util::Error(QStringLiteral("Cannot read file \"%1\". %2").arg(path, Util::systemErrorText(error)));
}

// Lines as the pieces of the file come: a line that runs past the end of a
// piece waits in `m_pending` for the rest.
class LineSplitter
{
public:
    explicit LineSplitter(Viewer::LineStore &store) : m_store(store) {}

    void take(QByteArrayView piece)
    {
        qsizetype start = 0;
        for (;;) {
            const auto *end = static_cast<const char *>(
                std::memchr(piece.data() + start, '\n', size_t(piece.size() - start)));
            if (!end)
                break;
            const qsizetype length = end - (piece.data() + start);
            if (m_pending.isEmpty()) {
                addLine(piece.sliced(start, length));
            } else {
                m_pending.append(piece.sliced(start, length));
                addLine(m_pending);
                m_pending.truncate(0);
            }
            start += length + 1;
        }
        m_pending.append(piece.sliced(start));
    }

    void finish()
    {
        if (!m_pending.isEmpty())
            addLine(m_pending);
        m_pending.truncate(0);
    }

private:
    void addLine(QByteArrayView line)
    {
        if (line.endsWith('\r'))
            line.chop(1);
        m_store.append(line);
    }

    Viewer::LineStore &m_store;
    QByteArray m_pending;
};

} // namespace

Viewer::LineStore readDayFile(const QString &path)
{
    const int fd = Util::openRegularFile(path, O_RDONLY);
    const FileCloser closer(fd);
    struct stat status;
    if (::fstat(fd, &status) != 0)
        throw cannotRead(path, errno);
    if (status.st_size > Syslog::DailyLogReadLimit)
        throw tooLarge(path);

    Viewer::LineStore store;
    LineSplitter splitter(store);
    const auto piece = std::make_unique_for_overwrite<char[]>(PieceSize);
    qint64 total = 0;
    for (;;) {
        const ssize_t count = ::read(fd, piece.get(), PieceSize);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw cannotRead(path, errno);
        if (count == 0)
            break;
        // The file may have grown since it was measured.
        total += count;
        if (total > Syslog::DailyLogReadLimit)
            throw tooLarge(path);
        splitter.take(QByteArrayView(piece.get(), count));
    }
    splitter.finish();
    return store;
}

} // namespace DayView
