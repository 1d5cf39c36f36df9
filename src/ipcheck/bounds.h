#pragma once

#include <QByteArray>
#include <QtGlobal>

// The numbers the IP check takes from the settings, after the caller has read
// them as integers (Util::StrToInt): their ranges are checked here.
namespace IpCheck {

// The timer interval for `seconds`: seconds * 1000, which must fit a qint32.
// Throws Util::Error for a negative value or one over 2147483 seconds.
qint32 intervalMilliseconds(qint32 seconds);

// The proxy port `port`. Throws Util::Error unless it lies in 1 to 65535.
quint16 checkedProxyPort(qint32 port);

// The proxy host `host`: empty (no proxy), a host name, an IPv4 address or an
// IPv6 address in brackets. libcurl would read a scheme, a port, a path or a
// user in it as a different kind of proxy or a different place to go, so
// anything beyond the bare host (a blank included) throws Util::Error naming
// the value.
QByteArray checkedProxyHost(const QByteArray &host);

} // namespace IpCheck
