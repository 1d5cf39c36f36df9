#pragma once

#include "common/error.h"

#include <QtGlobal>
#include <vector>

// The listener's UDP sockets, bound to the wildcard address of their family:
// alone on the port (a second receiver makes the bind fail) or in a group of
// this program's own sockets that shares it, broadcast permitted, IPv6
// sockets for IPv6 only (IPv4 senders always arrive on IPv4 sockets), a large
// receive buffer, and the system's count of dropped datagrams reported with
// every datagram read.
namespace Syslog {

// A bind that failed because another socket holds the port.
class PortInUse : public Util::Error
{
public:
    using Util::Error::Error;
};

class UdpSocket
{
public:
    // Throws Util::Error. A bind refused for lack of rights says so and how to
    // grant them; any other failed bind throws PortInUse, which reads
    // "Could not bind socket. Address and port are already in use.".
    static UdpSocket bindWildcard(int family, quint16 port);
    // What the system grants one socket when it allows the buffer asked for
    // (twice the request, for its own bookkeeping): some 6,500 router lines.
    static constexpr int LargeBufferBytes = 8 * 1024 * 1024;

    // As many sockets as it takes for their buffers to hold `roomBytes`
    // together: one, bound as bindWildcard() binds it, where the system allows
    // a large buffer; about 20 where it caps each at its default (208 KiB,
    // about 330 lines). A group shares the port, the system spreads the
    // datagrams over it at random and stamps each with its arrival. Fails as
    // bindWildcard() does.
    static std::vector<UdpSocket> bindGroup(int family, quint16 port, int roomBytes = LargeBufferBytes);

    // Whether the system lets a socket of `family` be created at all.
    static bool familyAvailable(int family);

    UdpSocket(UdpSocket &&other) noexcept; // the only way to pass one on: no copies, no assignment
    ~UdpSocket();

    int descriptor() const { return m_descriptor; }
    // What the system grants the socket for datagrams waiting to be read.
    int receiveBufferBytes() const;

private:
    explicit UdpSocket(int descriptor) : m_descriptor(descriptor) {}
    static UdpSocket open(int family);
    static UdpSocket bindGroupMember(int family, quint16 port);
    void bind(int family, quint16 port);

    int m_descriptor = -1;
};

} // namespace Syslog
