#include "feed/taillines.h"

#include "common/error.h"
#include "common/regularfile.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Feed {

namespace {

constexpr qsizetype BlockBytes = 1 << 20;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { ::close(m_fd); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

[[noreturn]] void throwCannotRead(const QString &path, int error)
{
    throw Util::Error(QStringLiteral("Cannot read file \"%1\". %2").arg(path, Util::systemErrorText(error)));
}

void readFully(int fd, char *into, qsizetype size, qint64 offset, const QString &path)
{
    while (size > 0) {
        const ssize_t count = ::pread(fd, into, size_t(size), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throwCannotRead(path, errno);
        if (count == 0)
            throwCannotRead(path, EIO); // the file was cut meanwhile
        into += count;
        offset += count;
        size -= count;
    }
}

} // namespace

QList<QByteArray> readLastLines(const QString &path, qsizetype maxLines, qsizetype maxBytes)
{
    if (maxLines <= 0 || !QFileInfo::exists(path))
        return {};
    const FileDescriptor file(Util::openRegularFile(path, O_RDONLY));
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        throwCannotRead(path, errno);

    // The tail is read backwards a block at a time into one buffer, until it
    // holds enough line ends to start `maxLines` lines. One byte more than
    // `maxBytes` tells whether the first of them starts a line.
    const qint64 fileSize = status.st_size;
    const qsizetype tailSize = qsizetype(std::min<qint64>(fileSize, qint64(maxBytes) + 1));
    QByteArray tail(tailSize, Qt::Uninitialized);
    qsizetype filledFrom = tailSize;
    qsizetype lineEnds = 0;
    while (filledFrom > 0 && lineEnds <= maxLines) {
        const qsizetype block = std::min(BlockBytes, filledFrom);
        filledFrom -= block;
        char *const into = tail.data() + filledFrom;
        readFully(file.get(), into, block, fileSize - tailSize + filledFrom, path);
        lineEnds += std::count(into, into + block, '\n');
    }

    const char *begin = tail.constData() + filledFrom;
    const char *const end = tail.constData() + tailSize;
    // A line that starts before what was read is incomplete.
    if (fileSize - tailSize + filledFrom > 0 || tailSize > maxBytes) {
        begin = std::find(begin, end, '\n');
        begin = begin == end ? end : begin + 1;
    }
    if (begin == end)
        return {};
    // Only the last `maxLines` are copied out.
    const qsizetype available = std::count(begin, end, '\n') + (end[-1] == '\n' ? 0 : 1);
    for (qsizetype excess = available - maxLines; excess > 0; --excess)
        begin = std::find(begin, end, '\n') + 1;

    QList<QByteArray> lines;
    lines.reserve(std::min(available, maxLines));
    while (begin < end) {
        const char *lineEnd = std::find(begin, end, '\n');
        const char *textEnd = lineEnd;
        if (textEnd > begin && textEnd[-1] == '\r' && lineEnd != end)
            --textEnd;
        lines.append(QByteArray(begin, textEnd - begin));
        begin = lineEnd == end ? end : lineEnd + 1;
    }
    return lines;
}

} // namespace Feed
