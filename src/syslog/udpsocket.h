#pragma once

#include <QtGlobal>

// The listener's UDP sockets, bound to the wildcard address of their family:
// address reuse off (a second receiver on the port makes the bind fail),
// broadcast permitted, IPv6 sockets for IPv6 only (IPv4 senders always arrive
// on the IPv4 socket), a large receive buffer, and the system's count of
// dropped datagrams reported with every datagram read.
namespace Syslog {

class UdpSocket
{
public:
    // Throws Util::Error. A bind refused for lack of rights says so and how to
    // grant them; any other failed bind reads
    // "Could not bind socket. Address and port are already in use.".
    static UdpSocket bindWildcard(int family, quint16 port);

    // Whether the system lets a socket of `family` be created at all.
    static bool familyAvailable(int family);

    UdpSocket(UdpSocket &&other) noexcept; // the only way to pass one on: no copies, no assignment
    ~UdpSocket();

    int descriptor() const { return m_descriptor; }

private:
    explicit UdpSocket(int descriptor) : m_descriptor(descriptor) {}

    int m_descriptor = -1;
};

} // namespace Syslog
