#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <optional>

// Sender addresses and address ranges ("192.168.1.0/24", "fd00::/8") as plain
// values, and the test whether a range holds an address. An IPv4 sender that
// an IPv6 socket reports as an IPv4-mapped address (::ffff:192.168.1.1, shown
// as 0:0:0:0:0:FFFF:C0A8:101) is the IPv4 address it stands for, so a rule
// written for IPv4 holds for it as well.
namespace Senders {

struct IpAddress
{
    bool ipv4 = true;
    std::array<quint8, 16> bytes{}; // IPv4 in the first four

    bool operator==(const IpAddress &other) const = default;
};

// A dotted IPv4 address (no leading zeros) or any IPv6 form, the listener's
// eight upper-case groups included; nullopt for anything else, names included.
std::optional<IpAddress> parseIpAddress(QByteArrayView text);

// The short usual form: dotted decimal, or compressed lower-case IPv6.
QByteArray addressText(const IpAddress &address);

struct AddressRange
{
    IpAddress network;
    int prefixLength = 32; // leading bits that must match: 0..32 for IPv4, 0..128 for IPv6

    bool contains(const IpAddress &address) const;
};

// One address ("10.0.0.1", a range of one) or an address with a prefix length
// ("10.0.0.0/8"); bits after the prefix may be set and are ignored, as in
// "192.168.1.7/24". nullopt when the address or the length is not valid.
std::optional<AddressRange> parseAddressRange(QByteArrayView text);

} // namespace Senders
