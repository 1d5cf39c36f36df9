#include "forward/target.h"

#include <arpa/inet.h>
#include <net/if.h>

namespace Forward {

namespace {

std::optional<quint16> parsePort(QStringView text)
{
    // Six or more digits are refused before adding up, so the int cannot overflow.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    int port = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // "514" builds up as 5, 51, 514; "65536" gets through here and is refused by the range
        // check, as is "0".
        port = port * 10 + (c.unicode() - '0');
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

// A host name or address as the resolver takes it: letters, digits, '-',
// '.', '_' and, for IPv6, ':' (the brackets are taken off before).
bool isHost(QStringView host, bool bracketed)
{
    // 253 characters is the longest host name in text form.
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                             c == QLatin1Char('.') || c == QLatin1Char('_') ||
                             (bracketed && c == QLatin1Char(':'));
        if (!allowed)
            return false;
    }
    return true;
}

// The interface after a link-local address ("eth0" in "fe80::1%eth0"), by
// name or number. It need not exist yet: a network card may come later.
bool isZone(QStringView zone)
{
    // IFNAMSIZ counts the closing NUL, so a name must be shorter than it.
    if (zone.isEmpty() || zone.size() >= IFNAMSIZ)
        return false;
    for (const QChar c : zone) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                             c == QLatin1Char('.') || c == QLatin1Char('_');
        if (!allowed)
            return false;
    }
    return true;
}

// Only a link-local address (fe80::/10) needs an interface: the same address
// may be on every link of the computer.
bool isLinkLocalIpv6(QStringView address)
{
    in6_addr parsed{};
    // Only ASCII gets this far, so the Latin-1 conversion keeps every character.
    return ::inet_pton(AF_INET6, address.toLatin1().constData(), &parsed) == 1 &&
           IN6_IS_ADDR_LINKLOCAL(&parsed);
}

// An IPv6 address in brackets, with the interface after '%' where it is link-local.
bool isBracketedHost(QStringView host)
{
    const qsizetype percent = host.indexOf(QLatin1Char('%'));
    // Without a zone any bracketed host of the allowed characters is taken as it stands.
    if (percent < 0)
        return isHost(host, true);
    const QStringView address = host.first(percent);
    // "fe80::1%eth0" passes: the address is link-local and "eth0" a valid zone; a zone after any
    // address that is not link-local is refused.
    return isHost(address, true) && isLinkLocalIpv6(address) && isZone(host.sliced(percent + 1));
}

} // namespace

QString ForwardTarget::text() const
{
    const QString scheme = transport == Transport::Udp ? QStringLiteral("udp") : QStringLiteral("tcp");
    const QString hostText = host.contains(':')
                                 ? QLatin1Char('[') + QString::fromLatin1(host) + QLatin1Char(']')
                                 : QString::fromLatin1(host);
    return scheme + QStringLiteral("://") + hostText + QLatin1Char(':') + QString::number(port);
}

std::optional<ForwardTarget> parseForwardTarget(const QString &text)
{
    ForwardTarget target;
    const QString trimmed = text.trimmed();
    QStringView rest;
    if (trimmed.startsWith(QStringLiteral("udp://"), Qt::CaseInsensitive))
        target.transport = Transport::Udp;
    else if (trimmed.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive))
        target.transport = Transport::Tcp;
    else
        return std::nullopt;
    // Both schemes are six characters long, so one slice serves either.
    rest = QStringView(trimmed).sliced(6);
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);

    QStringView host = rest;
    QStringView port;
    bool bracketed = false;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        // The host is what lies between the brackets; a zone stays part of it.
        host = rest.sliced(1, close - 1);
        bracketed = true;
        const QStringView after = rest.sliced(close + 1);
        if (!after.isEmpty()) {
            // After ']' only ":port" or nothing may follow.
            if (!after.startsWith(QLatin1Char(':')))
                return std::nullopt;
            port = after.sliced(1);
            if (port.isEmpty())
                return std::nullopt;
        }
    } else if (const qsizetype colon = rest.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        // Without brackets the last colon splits; an IPv6 address left unbracketed then fails
        // isHost, which allows no colon there.
        host = rest.first(colon);
        port = rest.sliced(colon + 1);
        if (port.isEmpty())
            return std::nullopt;
    }
    if (bracketed ? !isBracketedHost(host) : !isHost(host, false))
        return std::nullopt;
    target.host = host.toLatin1();
    if (!port.isEmpty()) {
        const auto number = parsePort(port);
        if (!number)
            return std::nullopt;
        // A port left out keeps the 514 the struct starts with.
        target.port = *number;
    }
    return target;
}

} // namespace Forward
