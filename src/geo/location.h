#pragma once

#include "geo/reservedrange.h"

#include <QByteArray>
#include <QFlags>
#include <optional>

// Where an address belongs: the kind of range, and for a public address the
// country and the autonomous system (the network operator) that the location
// database gives. Texts are UTF-8, as the database holds them.
namespace Geo {

// Marks the database sets on a network.
enum class NetworkFlag : quint8
{
    AnonymousProxy = 1 << 0,
    SatelliteProvider = 1 << 1,
    Anycast = 1 << 2,
    // On a list of networks run by spammers and attackers ("drop" lists).
    Hostile = 1 << 3,
};
Q_DECLARE_FLAGS(NetworkFlags, NetworkFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(NetworkFlags)

struct Location
{
    AddressKind kind = AddressKind::Public;
    // The database's network (193.99.144.0/24) or the reserved range
    // (192.168.0.0/16); nullopt for a public address the data does not hold.
    std::optional<Network> network;
    QByteArray countryCode; // "DE"; empty when unknown
    QByteArray countryName; // "Germany"; empty when unknown
    quint32 asn = 0;        // 0 when unknown
    QByteArray asName;      // "Plus.line AG"; may be empty beside a number
    NetworkFlags flags;

    bool isPublic() const { return kind == AddressKind::Public; }

    bool operator==(const Location &) const = default;
};

// One line for a tooltip or an alert:
//   "Germany (DE), AS12306 Plus.line AG"
//   "United States of America (US), AS15169 GOOGLE, anycast"
//   "private network 192.168.0.0/16"
//   "not in the location data"
QByteArray locationText(const Location &location);

// A few characters for a narrow column: the country code ("DE"), "AS15169"
// without a country, "?" for a public address the data does not hold, and for
// the other ranges a short word ("private", "CGNAT", "loopback", "link",
// "doc", "multicast", "broadcast", "unspec", "reserved").
QByteArray locationLabel(const Location &location);

} // namespace Geo
