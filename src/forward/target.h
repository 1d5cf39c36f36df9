#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Where the log goes next: a central log system, written as
// "udp://host:port" or "tcp://host:port" (host a name, an IPv4 address or an
// IPv6 address in brackets; the port 514 when left out).
namespace Forward {

enum class Transport
{
    Udp,
    Tcp,
};

struct ForwardTarget
{
    Transport transport = Transport::Udp;
    QByteArray host;
    quint16 port = 514;

    // Written back in the form it is read in.
    QString text() const;
};

std::optional<ForwardTarget> parseForwardTarget(const QString &text);

} // namespace Forward
