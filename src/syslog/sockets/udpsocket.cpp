#include "syslog/sockets/udpsocket.h"

#include "common/error.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Syslog {

namespace {

// The system default (about 208 KiB) overflows whenever the UI thread pauses
// for a few milliseconds under a burst; the kernel caps the request at its own
// maximum (net.core.rmem_max) and grants twice what it accepts.
constexpr int ReceiveBufferBytes = UdpSocket::LargeBufferBytes / 2;
// A group has at most this many sockets, however small the system's cap.
constexpr int LargestGroup = 64;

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

// The system hands each datagram to the group's socket this program picks: a
// random one, so that every socket's buffer takes a share of a burst (left to
// itself the system sends all datagrams of one sender to one socket).
void spreadAtRandom(int descriptor, int count)
{
    std::array<sock_filter, 3> code{{
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, quint32(SKF_AD_OFF + SKF_AD_RANDOM)},
        {BPF_ALU | BPF_MOD | BPF_K, 0, 0, quint32(count)},
        {BPF_RET | BPF_A, 0, 0, 0},
    }};
    sock_fprog program{quint16(code.size()), code.data()};
    if (::setsockopt(descriptor, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) != 0)
        throw socketError("spread datagrams over the group");
}

// One probe: whether the datagram was stamped before the sending call returned.
bool probeArrivalStamp(int probe, const sockaddr_in &self)
{
    if (::sendto(probe, "", 0, 0, reinterpret_cast<const sockaddr *>(&self), sizeof self) != 0)
        return false;
    timespec sent{};
    ::clock_gettime(CLOCK_REALTIME, &sent);
    std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
    msghdr header{};
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    if (::recvmsg(probe, &header, MSG_DONTWAIT) < 0)
        return false;
    const cmsghdr *stamp = CMSG_FIRSTHDR(&header);
    if (!stamp || stamp->cmsg_level != SOL_SOCKET || stamp->cmsg_type != SCM_TIMESTAMPNS)
        return false;
    timespec arrived{};
    std::memcpy(&arrived, CMSG_DATA(stamp), sizeof arrived);
    return std::pair(arrived.tv_sec, arrived.tv_nsec) <= std::pair(sent.tv_sec, sent.tv_nsec);
}

// The system stamps datagrams as it takes them in while some socket asks for
// it, but it switches stamping on a moment after the first request, not at
// once; until then a datagram is stamped only as it is read, which would mix
// up the order of a group's datagrams. A datagram a probe socket sends itself
// shows when stamping is on: stamped on arrival, it is stamped before the
// sending call returns. False if stamping does not come on within a tenth of a
// second. (The group's own requests keep it on once it is.)
bool systemStampsArrivals()
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (probe < 0)
        return false;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof self;
    const int on = 1;
    bool stamped = false;
    if (::setsockopt(probe, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
        ::bind(probe, reinterpret_cast<const sockaddr *>(&self), sizeof self) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr *>(&self), &length) == 0) {
        for (int attempt = 0; attempt < 100 && !stamped; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stamped = probeArrivalStamp(probe, self);
        }
    }
    ::close(probe);
    return stamped;
}

} // namespace

UdpSocket UdpSocket::open(int family)
{
    const int descriptor = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0)
        throw socketError("create socket");
    UdpSocket socket(descriptor);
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
    return socket;
}

void UdpSocket::bind(int family, quint16 port)
{
    if (bindToWildcard(m_descriptor, family, port))
        return;
    if (errno == EACCES || errno == EPERM)
        throw bindRefusedError(port);
    throw PortInUse(QStringLiteral("Could not bind socket. Address and port are already in use."));
}

UdpSocket UdpSocket::bindWildcard(int family, quint16 port)
{
    UdpSocket socket = open(family);
    setOption(socket.m_descriptor, SOL_SOCKET, SO_REUSEADDR, 0, "switch address reuse off");
    socket.bind(family, port);
    return socket;
}

std::vector<UdpSocket> UdpSocket::bindGroup(int family, quint16 port, int roomBytes)
{
    std::vector<UdpSocket> sockets;
    // Bound alone first: this fails as bindWildcard() does when any other
    // program, or another group, holds the port, and shows the buffer the
    // system grants a socket.
    sockets.push_back(bindWildcard(family, port));
    const int granted = std::max(sockets.front().receiveBufferBytes(), 1);
    const int size = std::clamp((roomBytes + granted - 1) / granted, 1, LargestGroup);
    if (size == 1)
        return sockets;
    sockets.clear();
    while (int(sockets.size()) < size)
        sockets.push_back(bindGroupMember(family, port));
    // Until the datagrams are spread, the system gives all of one sender's to
    // one member, in order.
    if (!systemStampsArrivals()) {
        sockets.clear();
        sockets.push_back(bindWildcard(family, port)); // the group's datagrams could not be put in order
        return sockets;
    }
    spreadAtRandom(sockets.front().m_descriptor, size);
    return sockets;
}

UdpSocket UdpSocket::bindGroupMember(int family, quint16 port)
{
    UdpSocket socket = open(family);
    setOption(socket.m_descriptor, SOL_SOCKET, SO_REUSEPORT, 1, "share the port in a group");
    setOption(socket.m_descriptor, SOL_SOCKET, SO_TIMESTAMPNS, 1, "stamp datagrams with their arrival");
    socket.bind(family, port);
    return socket;
}

int UdpSocket::receiveBufferBytes() const
{
    int bytes = 0;
    socklen_t length = sizeof bytes;
    ::getsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, &length);
    return bytes;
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
