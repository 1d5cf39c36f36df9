#include "common/regularfile.h"

#include "common/error.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Util {

namespace {

QString notRegularText()
{
    return QStringLiteral("It is not a regular file.");
}

Error tooLarge(const QString &path, qint64 limit)
{
    return Error(
        QStringLiteral("Cannot open file \"%1\". It is larger than %2 MiB.").arg(path).arg(limit >> 20));
}

Error cannotRead(const QString &path, int error)
{
    return Error(QStringLiteral("Cannot read file \"%1\". %2").arg(path, systemErrorText(error)));
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

} // namespace

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int openRegularFile(const QString &path, int flags)
{
    // O_NONBLOCK: opening a FIFO or a terminal must not wait for the other end.
    Descriptor file(::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC, 0666));
    if (file.get() < 0)
        throw cannotOpenFile(path, systemErrorText(errno));
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        throw cannotOpenFile(path, systemErrorText(errno));
    if (!S_ISREG(status.st_mode))
        throw cannotOpenFile(path, notRegularText());
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file.release();
}

QByteArray readRegularFile(const QString &path, qint64 limit)
{
    Descriptor file(openRegularFile(path, O_RDONLY));
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        throw cannotRead(path, errno);
    if (status.st_size > limit)
        throw tooLarge(path, limit);

    // Read to the end, not just the size seen: the file may have grown since.
    QByteArray content(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (filled > limit)
                throw tooLarge(path, limit);
            content.resize(std::min<qsizetype>(filled * 2 + 4096, qsizetype(limit) + 1));
        }
        const ssize_t count = ::read(file.get(), content.data() + filled, size_t(content.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw cannotRead(path, errno);
        if (count == 0)
            break;
        filled += count;
    }
    if (filled > limit)
        throw tooLarge(path, limit);
    content.truncate(filled);
    return content;
}

void checkRegularFile(const QString &path, qint64 limit)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        throw cannotOpenFile(path, systemErrorText(errno));
    if (!S_ISREG(status.st_mode))
        throw cannotOpenFile(path, notRegularText());
    if (status.st_size > limit)
        throw tooLarge(path, limit);
}

} // namespace Util
