#pragma once

#include "geo/address.h"

#include <QByteArray>
#include <optional>

// The address ranges that belong to no one on the Internet (private networks,
// loopback, documentation ...), named without the location database: the
// database knows nothing of most of them, and gives some of them the country
// of a wider registry block (203.0.113.0/24 lies in 203.0.0.0/8, "Australia").
namespace Geo {

enum class AddressKind : quint8
{
    Public,
    Private,            // 10/8, 172.16/12, 192.168/16, fc00::/7
    SharedAddressSpace, // 100.64/10: the provider's carrier-grade NAT
    Loopback,           // 127/8, ::1
    LinkLocal,          // 169.254/16, fe80::/10
    Documentation,      // 192.0.2/24, 198.51.100/24, 203.0.113/24, 2001:db8::/32, 3fff::/20
    Multicast,          // 224/4, ff00::/8
    Broadcast,          // 255.255.255.255
    Unspecified,        // 0/8 ("this network"), ::
    Reserved,           // 192.0.0/24, 198.18/15 (benchmarking), 240/4, 100::/64 (discard)
};

// "public", "private network", "carrier-grade NAT", "loopback", "link-local",
// "documentation range", "multicast", "broadcast", "unspecified", "reserved".
QByteArray addressKindName(AddressKind kind);

struct ReservedRange
{
    AddressKind kind = AddressKind::Public;
    Network network; // 192.168.0.0/16
};

// The range `address` lies in; nullopt for a public address.
std::optional<ReservedRange> reservedRange(const Address &address);

} // namespace Geo
