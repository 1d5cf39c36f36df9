/*
 * Turns address text into the sixteen-byte form and back, and compares leading bits for network
 * membership. Parsing picks the family by whether the text has a colon: IPv6 text fills all
 * sixteen bytes, IPv4 text the last four behind the mapped prefix, so both kinds of input end up
 * in one form. isIPv4 tests that prefix, and the result decides which family toText prints and how
 * Network counts its prefix length.
 */
#include "geo/address.h"

#include <arpa/inet.h>
#include <cstring>

namespace Geo {

namespace {

// The longest text of an address: an IPv6 address with an IPv4 tail.
constexpr qsizetype maxAddressText = INET6_ADDRSTRLEN - 1;

// Ten zero bytes, then two 0xff bytes: the first twelve bytes of every IPv4-mapped address.
constexpr Address::Bytes ipv4MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

} // namespace

std::optional<Address> Address::parse(QByteArrayView text)
{
    // A NUL inside would end the text early for inet_pton.
    if (text.isEmpty() || text.size() > maxAddressText || text.contains('\0'))
        return std::nullopt;
    // inet_pton wants a terminated string; a copy on the stack costs no allocation.
    char terminated[maxAddressText + 1];
    std::memcpy(terminated, text.data(), std::size_t(text.size()));
    terminated[text.size()] = '\0';

    Address address;
    if (text.contains(':'))
        return inet_pton(AF_INET6, terminated, address.m_bytes.data()) == 1 ? std::optional(address)
                                                                            : std::nullopt;
    address.m_bytes = ipv4MappedPrefix;
    if (inet_pton(AF_INET, terminated, address.m_bytes.data() + 12) != 1)
        return std::nullopt;
    return address;
}

Address Address::fromBytes(const Bytes &bytes)
{
    Address address;
    address.m_bytes = bytes;
    return address;
}

bool Address::isIPv4() const
{
    return std::memcmp(m_bytes.data(), ipv4MappedPrefix.data(), 12) == 0;
}

QByteArray Address::toText() const
{
    char text[INET6_ADDRSTRLEN];
    const bool ipv4 = isIPv4();
    // A mapped address prints from its last four bytes as dotted IPv4; an empty array comes back
    // if inet_ntop fails.
    if (!inet_ntop(ipv4 ? AF_INET : AF_INET6, m_bytes.data() + (ipv4 ? 12 : 0), text, sizeof text))
        return {};
    return QByteArray(text);
}

bool Address::sharesPrefix(const Address &other, int bits) const
{
    // Whole bytes are compared first, then the high bits left over in the next byte are masked:
    // for bits 20, two bytes go through memcmp, then the mask 0xf0 is applied to the third byte.
    const int wholeBytes = bits / 8;
    if (std::memcmp(m_bytes.data(), other.m_bytes.data(), std::size_t(wholeBytes)) != 0)
        return false;
    const int restBits = bits % 8;
    if (restBits == 0)
        return true;
    const quint8 mask = quint8(0xff << (8 - restBits));
    return (m_bytes[wholeBytes] & mask) == (other.m_bytes[wholeBytes] & mask);
}

std::optional<Network> Network::parse(QByteArrayView text)
{
    const qsizetype slash = text.indexOf('/');
    if (slash < 0)
        return std::nullopt;
    const std::optional<Address> first = Address::parse(text.first(slash));
    const QByteArrayView lengthText = text.sliced(slash + 1);
    bool isNumber = false;
    const int length = lengthText.toByteArray().toInt(&isNumber);
    if (!first || !isNumber || length < 0 || length > (first->isIPv4() ? 32 : 128))
        return std::nullopt;
    return Network{*first, quint8(length)};
}

bool Network::contains(const Address &address) const
{
    return address.isIPv4() == first.isIPv4() &&
           address.sharesPrefix(first, first.isIPv4() ? 96 + prefixLength : prefixLength);
}

QByteArray Network::toText() const
{
    return first.toText() + '/' + QByteArray::number(prefixLength);
}

} // namespace Geo
