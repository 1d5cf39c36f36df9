/*
 * Creates real mount faults for tests inside a private mount namespace that is set up on first use
 * and shared by every later call. Each mounting function returns an empty string on success, or
 * else an error text built from errno that a caller can skip on.
 */
#include "faults.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace Faults {

namespace {

// Reads errno when called, so it must come straight after the failing system call. An example
// result is "bind mount failed: Permission denied".
QString systemError(const char *what)
{
    return QStringLiteral("%1 failed: %2")
        .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Moves this thread (the test's main thread, which does all the file work)
// into a mount namespace of its own, once.
QString privateMountNamespace()
{
    // The lambda runs only once. Its result, success or the first failure, is returned on every
    // later call without a retry.
    static const QString reason = [] {
        if (::geteuid() != 0)
            return QStringLiteral("needs root for a private mount namespace (tests run as root in CI)");
        if (::unshare(CLONE_NEWNS) != 0)
            return systemError("unshare(CLONE_NEWNS)");
        // Marking / recursively private keeps the mounts made afterwards from propagating out to
        // the parent namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return systemError("making / private");
        return QString();
    }();
    return reason;
}

} // namespace

QString mountTmpfs(const QString &directory, qint64 bytes)
{
    if (QString reason = privateMountNamespace(); !reason.isEmpty())
        return reason;
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(directory).constData(), "tmpfs", 0, options.constData()) != 0)
        return systemError("mounting a tmpfs");
    return {};
}

QString bindMount(const QString &source, const QString &target, bool readOnly)
{
    if (QString reason = privateMountNamespace(); !reason.isEmpty())
        return reason;
    const QByteArray to = QFile::encodeName(target);
    if (::mount(QFile::encodeName(source).constData(), to.constData(), nullptr, MS_BIND, nullptr) != 0)
        return systemError("bind mount");
    // A bind mount ignores MS_RDONLY, so a read-only mount needs this second remount. If the
    // remount fails, the writable bind stays mounted.
    if (readOnly && ::mount(nullptr, to.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return systemError("read-only remount");
    return {};
}

// MNT_DETACH detaches the mount even while files under target are still open.
void unmount(const QString &target)
{
    ::umount2(QFile::encodeName(target).constData(), MNT_DETACH);
}

QString fillFileSystem(const QString &directory, qint64 bytesLeft)
{
    const QString path = directory + QStringLiteral("/filler");
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    const QByteArray block(4096, 'f');
    qint64 size = 0;
    for (;;) {
        const ssize_t count = ::write(fd, block.constData(), size_t(block.size()));
        // Writes 4096-byte blocks until write returns zero or fails, normally because the disk is
        // full.
        if (count <= 0)
            break;
        size += count;
    }
    // Truncates to the written size minus bytesLeft, clamped at zero. For example, 245760 bytes
    // written with 4096 left gives 241664.
    const bool freed = ::ftruncate(fd, std::max<qint64>(0, size - bytesLeft)) == 0;
    ::close(fd);
    return freed ? path : QString();
}

} // namespace Faults
