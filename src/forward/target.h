#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Where the log goes next: a central log system, written as
// "udp://host:port" or "tcp://host:port" (host a name, an IPv4 address or an
// IPv6 address in brackets; the port 514 when left out). A link-local IPv6
// address names its interface after '%', by name or number:
// "udp://[fe80::1%eth0]:514".
namespace Forward {

enum class Transport
{
    Udp,
    Tcp,
};

struct ForwardTarget
{
    Transport transport = Transport::Udp;
    QByteArray host; // as the resolver takes it: "fe80::1%eth0" for a link-local address
    quint16 port = 514;

    // Written back in the form it is read in.
    QString text() const;
};

std::optional<ForwardTarget> parseForwardTarget(const QString &text);

} // namespace Forward
