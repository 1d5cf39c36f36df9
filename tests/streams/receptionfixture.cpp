/*
 * Gives the stream tests a syslog listener on a UDP port that is free on IPv4 and IPv6, with a
 * stream listener built on it, plus helpers that send loopback datagrams and pull the raw texts
 * out of received messages. freePort finds the port through bindPort, which binds the wildcard
 * address and reads back the port the kernel chose. The fixture's handler appends every message to
 * its messages list.
 */
#include "receptionfixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds a socket of `type` to the wildcard address of `family` on `port`; the
// port it got, 0 when it could not.
quint16 bindPort(int family, int type, quint16 port, int *keep = nullptr)
{
    const int descriptor = ::socket(family, type, 0);
    if (descriptor < 0)
        return 0;
    const int on = 1;
    // With IPv6-only set, the IPv6 bind claims no IPv4 port, so it can succeed beside the IPv4
    // socket that freePort holds open on the same number.
    if (family == AF_INET6)
        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto &ipv6 = reinterpret_cast<sockaddr_in6 &>(address);
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(port);
        length = sizeof ipv6;
    } else {
        auto &ipv4 = reinterpret_cast<sockaddr_in &>(address);
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(port);
        length = sizeof ipv4;
    }
    // Asked for port 0, the kernel picks one, so getsockname reads the real number back; a failed
    // bind or getsockname leaves 0.
    quint16 bound = 0;
    if (::bind(descriptor, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
        ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        bound = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(address).sin6_port
                                         : reinterpret_cast<sockaddr_in &>(address).sin_port);
    if (keep && bound)
        *keep = descriptor;
    else
        ::close(descriptor);
    return bound;
}

quint16 freePort(int type)
{
    for (;;) {
        int ipv4 = -1;
        // The IPv4 socket stays bound while the same number is tried on IPv6, so nothing else can
        // take it in between. A port already used on IPv6 is dropped, and the loop asks the kernel
        // again.
        const quint16 port = bindPort(AF_INET, type, 0, &ipv4);
        if (port == 0)
            qFatal("cannot bind a socket");
        // A host that cannot make IPv6 sockets at all counts as free on IPv6.
        const bool ipv6Free = bindPort(AF_INET6, type, port) == port || ::socket(AF_INET6, type, 0) < 0;
        ::close(ipv4);
        if (ipv6Free)
            return port;
    }
}

} // namespace

quint16 freeTcpPort()
{
    return freePort(SOCK_STREAM);
}

// Fields are destroyed in reverse order of declaration, so streams goes before the listener it was
// given, and both go before messages, which the handler appends to through this.
ReceptionFixture::ReceptionFixture() : udpPort(freePort(SOCK_DGRAM))
{
    listener = std::make_unique<Syslog::SyslogListener>(
        udpPort, Syslog::SyslogListener::Handler(
                     [this](const Syslog::SyslogMessage &message) { messages.append(message); }));
    streams = std::make_unique<Streams::StreamListener>(*listener);
}

bool ReceptionFixture::sendDatagram(const QByteArray &bytes, bool ipv6) const
{
    return sendDatagramTo(udpPort, bytes, ipv6);
}

bool sendDatagramTo(quint16 port, const QByteArray &bytes, bool ipv6)
{
    const int descriptor = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    ssize_t sent = -1;
    if (ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        sent = ::sendto(descriptor, bytes.constData(), size_t(bytes.size()), 0,
                        reinterpret_cast<sockaddr *>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sent = ::sendto(descriptor, bytes.constData(), size_t(bytes.size()), 0,
                        reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    ::close(descriptor);
    return sent == bytes.size();
}

QList<QByteArray> rawTexts(const QList<Syslog::SyslogMessage> &messages)
{
    QList<QByteArray> texts;
    for (const Syslog::SyslogMessage &message : messages)
        texts.append(message.RawText);
    return texts;
}
