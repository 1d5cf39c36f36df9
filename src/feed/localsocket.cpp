/*
 * Builds Unix socket addresses from paths and opens non-blocking client connections.
 */
#include "feed/localsocket.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace Feed {

std::optional<sockaddr_un> socketAddress(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    sockaddr_un address{};
    // sun_path must keep a terminating zero, which the zeroed address supplies, so a path of
    // exactly its size is refused, as is an empty one.
    if (nativePath.isEmpty() || size_t(nativePath.size()) >= sizeof address.sun_path)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, nativePath.constData(), size_t(nativePath.size()));
    return address;
}

int connectTo(const QString &path)
{
    const auto address = socketAddress(path);
    if (!address) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0) {
        // close may change errno, so the connect error is saved and restored.
        const int error = errno;
        ::close(socket);
        errno = error;
        return -1;
    }
    return socket;
}

} // namespace Feed
