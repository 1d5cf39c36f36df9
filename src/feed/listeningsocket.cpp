/*
 * Sets up the feed's listening socket. The constructor checks that the address fits, makes a
 * missing parent directory and clears a stale socket file. It then binds, sets the mode and
 * listens, closing the descriptor and throwing Util::Error at any failure. The device and inode of
 * the bound file are kept so the destructor removes only that file. connectTo serves as a probe of
 * whether a server still answers.
 */
#include "feed/listeningsocket.h"

#include "common/error.h"
#include "common/regularfile.h"
#include "feed/localsocket.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Feed {

namespace {

constexpr int Backlog = 16;

Util::Error cannotServe(const QString &path, const QString &reason)
{
    return Util::Error(QStringLiteral("Cannot serve the live feed at \"%1\". %2").arg(path, reason));
}

Util::Error cannotServe(const QString &path, int error)
{
    return cannotServe(path, Util::systemErrorText(error));
}

// 0 when a server answers at `path`, else the error of connecting.
int connectError(const QString &path)
{
    const int socket = connectTo(path);
    if (socket < 0)
        return errno;
    ::close(socket);
    return 0;
}

void createParentDirectory(const QString &path)
{
    const QString parent = QFileInfo(path).absolutePath();
    // Only the last component is made, so a missing grandparent makes mkdir fail with ENOENT,
    // which is thrown; EEXIST is tolerated because the directory may appear between the look and
    // mkdir.
    if (QFileInfo(parent).exists())
        return;
    if (::mkdir(QFile::encodeName(parent).constData(), 0700) != 0 && errno != EEXIST)
        throw cannotServe(path, errno);
}

// A socket file whose server has gone is removed; anything else stays.
void removeStaleSocket(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status;
    // lstat does not follow a symbolic link, so a link at the path is judged as a link and refused
    // below, not by its target.
    if (::lstat(nativePath.constData(), &status) != 0) {
        if (errno == ENOENT)
            return;
        throw cannotServe(path, errno);
    }
    if (!S_ISSOCK(status.st_mode))
        throw cannotServe(path, QStringLiteral("Something that is not a socket is in its place."));
    // ECONNREFUSED means a leftover file with nobody listening, so it is removed; success or
    // EAGAIN (a full backlog) means a live server; any other error is reported as it is.
    switch (const int error = connectError(path)) {
    case ECONNREFUSED:
        break;
    case 0:
    case EAGAIN:
        throw cannotServe(path, QStringLiteral("Another Corvane serves it."));
    default:
        throw cannotServe(path, error);
    }
    // ENOENT here means the file is already gone, which is the outcome wanted.
    if (::unlink(nativePath.constData()) != 0 && errno != ENOENT)
        throw cannotServe(path, errno);
}

} // namespace

ListeningSocket::ListeningSocket(const QString &path, mode_t mode) : m_path(path)
{
    const auto address = socketAddress(path);
    if (!address)
        throw cannotServe(path, QStringLiteral("The path is too long for a socket."));
    createParentDirectory(path);
    removeStaleSocket(path);

    m_descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0)
        throw cannotServe(path, errno);
    if (::bind(m_descriptor, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0) {
        const int error = errno;
        ::close(m_descriptor);
        // Another run bound it since the look above.
        throw error == EADDRINUSE ? cannotServe(path, QStringLiteral("Another Corvane serves it."))
                                  : cannotServe(path, error);
    }
    // The mode is set before listen(): until then nobody can connect.
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status;
    int error = 0;
    if (::lstat(nativePath.constData(), &status) != 0)
        error = errno;
    else if (!S_ISSOCK(status.st_mode))
        error = EEXIST; // replaced at once by something else
    else if (::chmod(nativePath.constData(), mode) != 0 || ::listen(m_descriptor, Backlog) != 0)
        error = errno;
    if (error != 0) {
        ::close(m_descriptor);
        // A replaced file is not this socket's to unlink; in every other case the freshly bound
        // file is removed so no dead socket stays behind.
        if (error != EEXIST)
            ::unlink(nativePath.constData());
        throw cannotServe(path, error);
    }
    m_device = status.st_dev;
    m_inode = status.st_ino;
    m_group = status.st_gid;
}

ListeningSocket::~ListeningSocket()
{
    ::close(m_descriptor);
    const QByteArray nativePath = QFile::encodeName(m_path);
    struct stat status;
    if (::lstat(nativePath.constData(), &status) == 0 && status.st_dev == m_device &&
        status.st_ino == m_inode)
        ::unlink(nativePath.constData());
}

} // namespace Feed
