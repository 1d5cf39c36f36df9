/*
 * Renders a Location as text: a full line for tooltips and alerts, and a short label for a narrow
 * column. Both name reserved ranges by their kind; for a public address they use the country
 * first, then the AS, and the full line adds the network's flags.
 */
#include "geo/location.h"

#include <QByteArrayList>

namespace Geo {

namespace {

QByteArrayList flagNames(NetworkFlags flags)
{
    QByteArrayList names;
    // The names come out in a fixed order: anycast, anonymous proxy, satellite provider, hostile.
    if (flags & NetworkFlag::Anycast)
        names += "anycast";
    if (flags & NetworkFlag::AnonymousProxy)
        names += "anonymous proxy";
    if (flags & NetworkFlag::SatelliteProvider)
        names += "satellite provider";
    if (flags & NetworkFlag::Hostile)
        names += "listed as hostile";
    return names;
}

QByteArray asText(const Location &location)
{
    // AS 12306 with a name gives "AS12306 Plus.line AG"; without a name it gives just "AS12306".
    QByteArray text = "AS" + QByteArray::number(location.asn);
    if (!location.asName.isEmpty())
        text += ' ' + location.asName;
    return text;
}

} // namespace

QByteArray locationText(const Location &location)
{
    if (!location.isPublic())
        return addressKindName(location.kind) +
               (location.network ? ' ' + location.network->toText() : QByteArray());

    QByteArrayList parts;
    if (!location.countryName.isEmpty())
        parts += location.countryName + " (" + location.countryCode + ')';
    else if (!location.countryCode.isEmpty())
        parts += location.countryCode;
    if (location.asn != 0)
        parts += asText(location);
    // Flags alone never make a line: without a country or an AS the address counts as not held,
    // whatever flags are set.
    if (parts.isEmpty())
        return "not in the location data";
    parts += flagNames(location.flags);
    return parts.join(", ");
}

QByteArray locationLabel(const Location &location)
{
    switch (location.kind) {
    case AddressKind::Public:
        if (!location.countryCode.isEmpty())
            return location.countryCode;
        // A public address without a country falls back to its AS number, and without either to
        // "?".
        return location.asn != 0 ? "AS" + QByteArray::number(location.asn) : QByteArray("?");
    case AddressKind::Private:
        return "private";
    case AddressKind::SharedAddressSpace:
        return "CGNAT";
    case AddressKind::Loopback:
        return "loopback";
    case AddressKind::LinkLocal:
        return "link";
    case AddressKind::Documentation:
        return "doc";
    case AddressKind::Multicast:
        return "multicast";
    case AddressKind::Broadcast:
        return "broadcast";
    case AddressKind::Unspecified:
        return "unspec";
    case AddressKind::Reserved:
        return "reserved";
    }
    // Reached only for a value outside the enumerators, which gives an empty label.
    return {};
}

} // namespace Geo
