#include "syslog/udpsocket.h"

#include "common/error.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace Syslog {

namespace {

// The system default (about 208 KiB) overflows whenever the UI thread pauses
// for a few milliseconds under a burst; the kernel caps the request at its own
// maximum (net.core.rmem_max).
constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;

Util::Error socketError(const char *what)
{
    return Util::Error(QStringLiteral("Could not %1. %2")
                           .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))));
}

void setOption(int descriptor, int level, int option, int value, const char *what)
{
    if (::setsockopt(descriptor, level, option, &value, sizeof value) != 0)
        throw socketError(what);
}

bool bindToWildcard(int descriptor, int family, quint16 port)
{
    if (family == AF_INET6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        return ::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return ::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

// Ports below the system's unprivileged start (1024 unless lowered) need a
// privilege; the two usual ways to grant it are named with this program's path.
Util::Error bindRefusedError(quint16 port)
{
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QStringLiteral("corvane");
    return Util::Error(
        QStringLiteral("Could not bind socket. UDP port %1 needs a privilege this program lacks. "
                       "Allow it with \"sudo setcap cap_net_bind_service=+ep %2\", or open "
                       "low ports to every program with \"sudo sysctl "
                       "net.ipv4.ip_unprivileged_port_start=%1\".")
            .arg(port)
            .arg(program));
}

} // namespace

UdpSocket UdpSocket::bindWildcard(int family, quint16 port)
{
    const int descriptor = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0)
        throw socketError("create socket");
    UdpSocket socket(descriptor);
    setOption(descriptor, SOL_SOCKET, SO_REUSEADDR, 0, "switch address reuse off");
    setOption(descriptor, SOL_SOCKET, SO_BROADCAST, 1, "permit broadcast");
    if (family == AF_INET6)
        setOption(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, 1, "restrict the socket to IPv6");
    const int bufferBytes = ReceiveBufferBytes;
    // A request only: a smaller buffer still works, so a refusal is not an error.
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    // The system's count of datagrams dropped for want of room comes with each
    // datagram read, so the listener can report them; without it they go uncounted.
    const int reportDrops = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_RXQ_OVFL, &reportDrops, sizeof reportDrops);
    if (!bindToWildcard(descriptor, family, port)) {
        if (errno == EACCES || errno == EPERM)
            throw bindRefusedError(port);
        throw Util::Error(QStringLiteral("Could not bind socket. Address and port are already in use."));
    }
    return socket;
}

bool UdpSocket::familyAvailable(int family)
{
    const int descriptor = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}

UdpSocket::UdpSocket(UdpSocket &&other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

UdpSocket::~UdpSocket()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

} // namespace Syslog
