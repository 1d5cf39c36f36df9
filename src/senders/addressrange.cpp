/*
 * Parses and prints IP addresses with the system inet_pton and inet_ntop. IPv4 is stored in the
 * first four of sixteen bytes, and IPv4-mapped IPv6 is folded into plain IPv4. Range membership is
 * tested by comparing whole prefix bytes, then one masked partial byte. parseAddressRange combines
 * parseIpAddress with a digits-only prefix reader and shifts prefixes written against a mapped
 * address.
 */
#include "senders/addressrange.h"

#include <arpa/inet.h>
#include <cstring>

namespace Senders {

namespace {

// The leading twelve bytes of an IPv4-mapped IPv6 address (::ffff:a.b.c.d).
constexpr std::array<quint8, 12> MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool isMappedIpv4(const quint8 *bytes)
{
    return std::memcmp(bytes, MappedPrefix.data(), MappedPrefix.size()) == 0;
}

std::optional<int> parsePrefixLength(QByteArrayView text)
{
    // Digits only, at most three, with no sign or blanks. Values up to 999 reach the caller, which
    // rejects any above its family's maximum.
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    int length = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        length = length * 10 + (c - '0');
    }
    return length;
}

} // namespace

std::optional<IpAddress> parseIpAddress(QByteArrayView text)
{
    // inet_pton needs a terminated string, so a NUL inside would cut the text
    // short ("127.0.0.1\0junk" read as 127.0.0.1); longer text is no address anyway.
    char buffer[INET6_ADDRSTRLEN + 1];
    if (text.isEmpty() || text.size() >= qsizetype(sizeof buffer) || text.contains('\0'))
        return std::nullopt;
    std::memcpy(buffer, text.data(), size_t(text.size()));
    buffer[text.size()] = '\0';

    IpAddress address;
    // Tried first, so dotted text becomes IPv4 without a mapped detour.
    if (::inet_pton(AF_INET, buffer, address.bytes.data()) == 1)
        return address;
    quint8 ipv6[16];
    if (::inet_pton(AF_INET6, buffer, ipv6) != 1)
        return std::nullopt;
    if (isMappedIpv4(ipv6)) {
        std::memcpy(address.bytes.data(), ipv6 + 12, 4);
        return address;
    }
    // IPv6 fills all sixteen bytes, so each byte takes part in equality.
    address.ipv4 = false;
    std::memcpy(address.bytes.data(), ipv6, 16);
    return address;
}

QByteArray addressText(const IpAddress &address)
{
    char text[INET6_ADDRSTRLEN];
    ::inet_ntop(address.ipv4 ? AF_INET : AF_INET6, address.bytes.data(), text, sizeof text);
    return QByteArray(text);
}

bool AddressRange::contains(const IpAddress &address) const
{
    if (address.ipv4 != network.ipv4)
        return false;
    const int wholeBytes = prefixLength / 8;
    if (std::memcmp(address.bytes.data(), network.bytes.data(), size_t(wholeBytes)) != 0)
        return false;
    const int restBits = prefixLength % 8;
    if (restBits == 0)
        return true;
    const quint8 mask = quint8(0xff << (8 - restBits));
    return (address.bytes[wholeBytes] & mask) == (network.bytes[wholeBytes] & mask);
}

std::optional<AddressRange> parseAddressRange(QByteArrayView text)
{
    const qsizetype slash = text.indexOf('/');
    // Only the part before the first slash is the address. A second slash lands in the prefix and
    // fails the digit check.
    const auto address = parseIpAddress(slash < 0 ? text : text.first(slash));
    if (!address)
        return std::nullopt;
    const int maximum = address->ipv4 ? 32 : 128;
    AddressRange range{*address, maximum};
    if (slash < 0)
        return range;
    auto length = parsePrefixLength(text.sliced(slash + 1));
    // "::ffff:10.0.0.0/104" is written for IPv6 but names IPv4 senders.
    const bool writtenAsMapped = address->ipv4 && text.first(slash).contains(':');
    if (length && writtenAsMapped)
        length = *length >= 96 ? std::optional<int>(*length - 96) : std::nullopt;
    if (!length || *length > maximum)
        return std::nullopt;
    range.prefixLength = *length;
    return range;
}

} // namespace Senders
