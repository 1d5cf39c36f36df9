#include "ipcheck/bounds.h"

#include "common/error.h"

#include <QList>
#include <QString>
#include <arpa/inet.h>
#include <limits>
#include <netinet/in.h>

namespace IpCheck {

qint32 intervalMilliseconds(qint32 seconds)
{
    constexpr qint32 maxSeconds = std::numeric_limits<qint32>::max() / 1000;
    if (seconds < 0 || seconds > maxSeconds)
        throw Util::Error(QStringLiteral("'%1' is not a valid interval: use 0 to %2 seconds.")
                              .arg(seconds)
                              .arg(maxSeconds));
    return seconds * 1000;
}

quint16 checkedProxyPort(qint32 port)
{
    if (port < 1 || port > 65535)
        throw Util::Error(QStringLiteral("'%1' is not a valid proxy port: use 1 to 65535.").arg(port));
    return quint16(port);
}

namespace {

bool isIPv6InBrackets(const QByteArray &host)
{
    if (host.size() < 3 || !host.startsWith('[') || !host.endsWith(']'))
        return false;
    in6_addr address{};
    return ::inet_pton(AF_INET6, host.mid(1, host.size() - 2).constData(), &address) == 1;
}

// Dot-separated labels of letters, digits, hyphens and underscores, none
// empty, none longer than 63 characters, none starting or ending with a
// hyphen; one final dot is allowed. Dotted IPv4 addresses are names of this
// form as well.
bool isHostName(const QByteArray &host)
{
    const QByteArray name = host.endsWith('.') ? host.chopped(1) : host;
    if (name.isEmpty() || name.size() > 253)
        return false;
    for (const QByteArray &label : name.split('.')) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith('-') || label.endsWith('-'))
            return false;
        for (const char character : label) {
            const bool allowed =
                (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                (character >= '0' && character <= '9') || character == '-' || character == '_';
            if (!allowed)
                return false;
        }
    }
    return true;
}

} // namespace

QByteArray checkedProxyHost(const QByteArray &host)
{
    if (host.isEmpty() || isHostName(host) || isIPv6InBrackets(host))
        return host;
    throw Util::Error(QStringLiteral("'%1' is not a valid proxy host: write a host name or an address "
                                     "(IPv6 in brackets) alone, without scheme, port, path or user.")
                          .arg(QString::fromLatin1(host)));
}

} // namespace IpCheck
