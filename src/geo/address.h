#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <array>
#include <optional>

// An IPv4 or IPv6 address as the location database takes it: sixteen bytes,
// an IPv4 address in its IPv4-mapped form ::ffff:a.b.c.d. So "192.0.2.1" and
// "::ffff:192.0.2.1" are the same address, and one table holds both families.
// Small and fixed in size, it is a hash key without a heap block of its own;
// a network likewise holds no text, so a cache full of them frees no blocks.
namespace Geo {

class Address
{
public:
    using Bytes = std::array<quint8, 16>;

    // The address a packet-filter field gives ("203.0.113.5", "2001:db8::1");
    // nullopt for any other text, a zone ("fe80::1%eth0") or a prefix included.
    static std::optional<Address> parse(QByteArrayView text);
    static Address fromBytes(const Bytes &bytes);

    bool isIPv4() const;
    const Bytes &bytes() const { return m_bytes; }
    // Dotted for IPv4, the shortest form for IPv6.
    QByteArray toText() const;

    // Whether the first `bits` (0 to 128, counted in the sixteen-byte form)
    // equal those of `other`.
    bool sharesPrefix(const Address &other, int bits) const;

    friend bool operator==(const Address &, const Address &) = default;
    friend size_t qHash(const Address &address, size_t seed = 0)
    {
        return qHashBits(address.m_bytes.data(), address.m_bytes.size(), seed);
    }

private:
    Bytes m_bytes{};
};

// A network: its first address and its prefix length in bits of its own
// family (24 for an IPv4 /24).
struct Network
{
    Address first;
    quint8 prefixLength = 0;

    // "10.0.0.0/8", "2001:db8::/32"; nullopt for other text or a length
    // beyond the family's.
    static std::optional<Network> parse(QByteArrayView text);

    bool contains(const Address &address) const;
    // "193.99.144.0/24"
    QByteArray toText() const;

    friend bool operator==(const Network &, const Network &) = default;
};

} // namespace Geo
