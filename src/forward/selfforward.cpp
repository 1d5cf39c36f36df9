/*
 * Decides whether a forwarding target would send lines back to this program's own listening ports.
 * selfForwardProblem checks a parsed target when the setting is read: a target whose transport and
 * port are not listened on is never refused; "localhost" is refused outright; an address literal
 * is refused when isOwnEndpoint accepts it; a host name gets nothing. isOwnEndpoint turns an
 * IPv4-mapped IPv6 address into plain IPv4, then requires a listened-on transport and port and an
 * address that is loopback, the wildcard, or one held by an interface of this computer. No state
 * is kept between calls.
 */
#include "forward/selfforward.h"

#include <algorithm>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>

namespace Forward {

namespace {

const sockaddr_in &asIpv4(const SocketAddress &address)
{
    // Only meaningful once the caller has seen ss_family is AF_INET; asIpv6 likewise needs
    // AF_INET6.
    return *reinterpret_cast<const sockaddr_in *>(&address.storage);
}

const sockaddr_in6 &asIpv6(const SocketAddress &address)
{
    return *reinterpret_cast<const sockaddr_in6 *>(&address.storage);
}

// An IPv4-mapped IPv6 address (::ffff:127.0.0.1) reaches the IPv4 address it
// carries.
SocketAddress unmapped(const SocketAddress &address)
{
    // Any other address, IPv4 included, comes back unchanged.
    if (address.storage.ss_family != AF_INET6 || !IN6_IS_ADDR_V4MAPPED(&asIpv6(address).sin6_addr))
        return address;
    SocketAddress ipv4;
    auto &plain = *reinterpret_cast<sockaddr_in *>(&ipv4.storage);
    plain.sin_family = AF_INET;
    plain.sin_port = asIpv6(address).sin6_port;
    std::memcpy(&plain.sin_addr, &asIpv6(address).sin6_addr.s6_addr[12], sizeof plain.sin_addr);
    // Callers that pass the address on see a sockaddr_in-sized length, not the IPv6 one copied in.
    ipv4.length = sizeof plain;
    return ipv4;
}

quint16 portOf(const SocketAddress &address)
{
    // Every family but AF_INET is read as IPv6, so callers pass only those two families.
    return ntohs(address.storage.ss_family == AF_INET ? asIpv4(address).sin_port : asIpv6(address).sin6_port);
}

bool isLoopbackOrWildcard(const SocketAddress &address)
{
    if (address.storage.ss_family == AF_INET) {
        const quint32 ipv4 = ntohl(asIpv4(address).sin_addr.s_addr);
        return ipv4 >> 24 == 127 || ipv4 == INADDR_ANY;
    }
    const in6_addr &ipv6 = asIpv6(address).sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&ipv6) || IN6_IS_ADDR_UNSPECIFIED(&ipv6);
}

// Whether one of this computer's interfaces has the address; a link-local
// address only counts on the interface it names.
bool isInterfaceAddress(const SocketAddress &address)
{
    ifaddrs *first = nullptr;
    // When the interface list cannot be had, no interface address matches.
    if (::getifaddrs(&first) != 0)
        return false;
    bool found = false;
    // Stops at the first match; entries without an address or of another family are passed over.
    for (const ifaddrs *entry = first; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != address.storage.ss_family)
            continue;
        if (address.storage.ss_family == AF_INET) {
            const auto &mine = *reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
            found = mine.sin_addr.s_addr == asIpv4(address).sin_addr.s_addr;
        } else {
            const auto &mine = *reinterpret_cast<const sockaddr_in6 *>(entry->ifa_addr);
            const sockaddr_in6 &target = asIpv6(address);
            found = IN6_ARE_ADDR_EQUAL(&mine.sin6_addr, &target.sin6_addr) &&
                    (target.sin6_scope_id == 0 || mine.sin6_scope_id == target.sin6_scope_id);
        }
    }
    ::freeifaddrs(first);
    return found;
}

bool isLocalhost(const QByteArray &host)
{
    // The form with a trailing dot names the same host.
    return host.compare("localhost", Qt::CaseInsensitive) == 0 ||
           host.compare("localhost.", Qt::CaseInsensitive) == 0;
}

// The address of an address literal, without asking any name server; nothing
// for a host name.
std::optional<SocketAddress> addressLiteral(const ForwardTarget &target)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = target.transport == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM;
    // Numeric-only flags mean a host name fails here instead of being looked up, which yields
    // nothing.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *first = nullptr;
    const std::string port = std::to_string(target.port);
    if (::getaddrinfo(target.host.constData(), port.c_str(), &hints, &first) != 0)
        return std::nullopt;
    SocketAddress address;
    // Only the first result is taken; a numeric host gives a single address.
    std::memcpy(&address.storage, first->ai_addr, first->ai_addrlen);
    address.length = first->ai_addrlen;
    ::freeaddrinfo(first);
    return address;
}

bool isListenedOn(Transport transport, quint16 port, const QList<ListeningEndpoint> &own)
{
    return own.contains(ListeningEndpoint{transport, port});
}

} // namespace

std::optional<QString> selfForwardProblem(const ForwardTarget &target, const QList<ListeningEndpoint> &own)
{
    // The cheapest check first: a port not listened on needs no address work.
    if (!isListenedOn(target.transport, target.port, own))
        return std::nullopt;
    if (!isLocalhost(target.host)) {
        const auto address = addressLiteral(target);
        // "localhost" skips this test and is refused on its transport and port alone.
        if (!address || !isOwnEndpoint(target.transport, *address, own))
            return std::nullopt;
    }
    return QStringLiteral(
               "ForwardTo %1 leads back to Corvane itself, which takes %2 port %3 on every address "
               "of this computer: every line would come round again, without end. Nothing is "
               "forwarded.")
        .arg(target.text(),
             target.transport == Transport::Tcp ? QStringLiteral("TCP") : QStringLiteral("UDP"))
        .arg(target.port);
}

bool isOwnEndpoint(Transport transport, const SocketAddress &address, const QList<ListeningEndpoint> &own)
{
    const SocketAddress plain = unmapped(address);
    // Families other than IPv4 and IPv6 are never this program.
    if (plain.storage.ss_family != AF_INET && plain.storage.ss_family != AF_INET6)
        return false;
    return isListenedOn(transport, portOf(plain), own) &&
           (isLoopbackOrWildcard(plain) || isInterfaceAddress(plain));
}

} // namespace Forward
