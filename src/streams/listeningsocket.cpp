/*
 * Opens TCP listening sockets and turns their failures into sentences for the user. listen()
 * creates a non-blocking, close-on-exec socket, binds it to its family's wildcard address and
 * listens. If any step fails, it throws a Util::Error that listenError() builds from errno. A
 * ListeningSocket owns its descriptor; moving it leaves -1 behind, so only one destructor closes
 * it.
 */
#include "streams/listeningsocket.h"

#include "common/error.h"
#include "common/regularfile.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace Streams {

namespace {

QString transportName(Transport transport)
{
    return transport == Transport::Tls ? QStringLiteral("TLS") : QStringLiteral("TCP");
}

// Ports below the system's unprivileged start need a privilege; the two usual
// ways to grant it are named with this program's path.
Util::Error listenRefusedError(quint16 port, Transport transport)
{
    // Without a running application no path is known, so a fixed program name is shown instead.
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QStringLiteral("corvane");
    return Util::Error(
        QStringLiteral("Could not listen on %1 port %2: it needs a privilege this program lacks. "
                       "Allow it with \"sudo setcap cap_net_bind_service=+ep %3\", or open low "
                       "ports to every program with \"sudo sysctl "
                       "net.ipv4.ip_unprivileged_port_start=%2\".")
            .arg(transportName(transport))
            .arg(port)
            .arg(program));
}

Util::Error listenError(quint16 port, Transport transport, int error)
{
    // Both errors are taken as a missing privilege to bind the port.
    if (error == EACCES || error == EPERM)
        return listenRefusedError(port, transport);
    if (error == EADDRINUSE)
        return Util::Error(
            QStringLiteral("Could not listen on %1 port %2. Address and port are already in use.")
                .arg(transportName(transport))
                .arg(port));
    // Any other error is reported with the system's own text for it.
    return Util::Error(QStringLiteral("Could not listen on %1 port %2. %3")
                           .arg(transportName(transport))
                           .arg(port)
                           .arg(Util::systemErrorText(error)));
}

bool bindWildcard(int descriptor, int family, quint16 port)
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

} // namespace

ListeningSocket ListeningSocket::listen(int family, quint16 port, Transport transport)
{
    const int descriptor = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (descriptor < 0)
        throw listenError(port, transport, errno);
    // Wrapped at once so the descriptor is closed when bind or listen throws below.
    ListeningSocket socket(descriptor, transport);
    const int on = 1;
    // Lets a restarted program listen again while its last connections wind
    // down; on this system it never lets a second program listen on the port.
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // With IPv6 only, IPv4 clients reach the IPv4 socket instead, and both families can bind the
    // same port.
    if (family == AF_INET6)
        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // errno is read as the argument, before anything else can change it.
    if (!bindWildcard(descriptor, family, port) || ::listen(descriptor, SOMAXCONN) != 0)
        throw listenError(port, transport, errno);
    return socket;
}

bool ListeningSocket::familyAvailable(int family)
{
    // The probe is never bound; only whether the system creates such a socket is tested.
    const int probe = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
}

ListeningSocket::ListeningSocket(ListeningSocket &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_transport(other.m_transport)
{}

ListeningSocket::~ListeningSocket()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

quint16 ListeningSocket::port() const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // 0 when the bound address cannot be read.
    if (::getsockname(m_descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    // sockaddr_storage fits either family; the port is taken from the layout the family names and
    // turned from network byte order.
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 &>(address).sin6_port
                                               : reinterpret_cast<const sockaddr_in &>(address).sin_port);
}

} // namespace Streams
