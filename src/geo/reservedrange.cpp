/*
 * Turns a fixed table of network texts into ranges on the first call of reservedRange, kept in a
 * function-local static, so the parsing runs once, even when threads make that first call
 * together. Each look-up then walks the ranges in table order and returns the first that contains
 * the address, so the order of rows decides overlaps. addressKindName gives each kind its label
 * without using the table.
 */
#include "geo/reservedrange.h"

#include <QList>
#include <array>

namespace Geo {

namespace {

// One table row: the network as text for Network::parse, and the kind an address inside that
// network is given.
struct RangeText
{
    const char *network;
    AddressKind kind;
};

// The first range that holds an address names it: the broadcast address comes
// before the reserved 240/4 that holds it.
constexpr std::array<RangeText, 23> rangeTexts = {{
    {"0.0.0.0/8", AddressKind::Unspecified},
    {"10.0.0.0/8", AddressKind::Private},
    {"100.64.0.0/10", AddressKind::SharedAddressSpace},
    {"127.0.0.0/8", AddressKind::Loopback},
    {"169.254.0.0/16", AddressKind::LinkLocal},
    {"172.16.0.0/12", AddressKind::Private},
    {"192.0.0.0/24", AddressKind::Reserved},
    {"192.0.2.0/24", AddressKind::Documentation},
    {"192.168.0.0/16", AddressKind::Private},
    {"198.18.0.0/15", AddressKind::Reserved},
    {"198.51.100.0/24", AddressKind::Documentation},
    {"203.0.113.0/24", AddressKind::Documentation},
    {"224.0.0.0/4", AddressKind::Multicast},
    {"255.255.255.255/32", AddressKind::Broadcast},
    {"240.0.0.0/4", AddressKind::Reserved},
    {"::/128", AddressKind::Unspecified},
    {"::1/128", AddressKind::Loopback},
    {"100::/64", AddressKind::Reserved},
    {"2001:db8::/32", AddressKind::Documentation},
    {"3fff::/20", AddressKind::Documentation},
    {"fc00::/7", AddressKind::Private},
    {"fe80::/10", AddressKind::LinkLocal},
    {"ff00::/8", AddressKind::Multicast},
}};

// Parses the rows in table order, so the list keeps the precedence of rangeTexts; each text is
// expected to parse, and the assertion checks that in debug builds.
QList<ReservedRange> parseRanges()
{
    QList<ReservedRange> ranges;
    for (const RangeText &text : rangeTexts) {
        const std::optional<Network> network = Network::parse(text.network);
        Q_ASSERT(network);
        ranges.append(ReservedRange{text.kind, *network});
    }
    return ranges;
}

} // namespace

QByteArray addressKindName(AddressKind kind)
{
    switch (kind) {
    case AddressKind::Public:
        return "public";
    case AddressKind::Private:
        return "private network";
    case AddressKind::SharedAddressSpace:
        return "carrier-grade NAT";
    case AddressKind::Loopback:
        return "loopback";
    case AddressKind::LinkLocal:
        return "link-local";
    case AddressKind::Documentation:
        return "documentation range";
    case AddressKind::Multicast:
        return "multicast";
    case AddressKind::Broadcast:
        return "broadcast";
    case AddressKind::Unspecified:
        return "unspecified";
    case AddressKind::Reserved:
        return "reserved";
    }
    // Reached only for a value outside the enumerators, such as one cast from a number; that value
    // gets an empty name.
    return {};
}

std::optional<ReservedRange> reservedRange(const Address &address)
{
    static const QList<ReservedRange> ranges = parseRanges();
    for (const ReservedRange &range : ranges) {
        if (range.network.contains(address))
            return range;
    }
    return std::nullopt;
}

} // namespace Geo
