#pragma once

#include <QtGlobal>

// A TCP socket listening on the wildcard address of its family (IPv6 sockets
// for IPv6 only, as the UDP sockets: IPv4 clients always arrive on IPv4
// sockets and show as IPv4 addresses), non-blocking, for plain syslog or TLS.
namespace Streams {

enum class Transport
{
    Tcp,
    Tls,
};

class ListeningSocket
{
public:
    // Throws Util::Error. A listen refused for lack of rights says so and how
    // to grant them; a port in use reads "Could not listen on TCP port 514.
    // Address and port are already in use." ("TLS port" for TLS).
    static ListeningSocket listen(int family, quint16 port, Transport transport);
    // Whether the system lets a TCP socket of `family` be created at all.
    static bool familyAvailable(int family);

    ListeningSocket(ListeningSocket &&other) noexcept;
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket &) = delete;
    ListeningSocket &operator=(const ListeningSocket &) = delete;

    int descriptor() const { return m_descriptor; }
    Transport transport() const { return m_transport; }
    // The port bound: the one asked for, or the one the system chose for 0.
    quint16 port() const;

private:
    ListeningSocket(int descriptor, Transport transport) : m_descriptor(descriptor), m_transport(transport) {}

    int m_descriptor = -1;
    Transport m_transport;
};

} // namespace Streams
