#pragma once

#include <QString>
#include <optional>

// Who holds a UDP port that the listener could not bind: the system's socket
// tables (/proc/net/udp and udp6) give the socket, and the processes' open
// descriptors the program. Another user's processes cannot be looked into
// (without root), so such a holder is known only as "another program".
namespace Syslog {

struct PortHolder
{
    QString program; // the process's name (its "comm"); empty when not known
    qint64 process = 0;
};

// Nothing when no socket of the system is bound to `port`; `procRoot` is
// /proc, or a copy of its parts in the tests.
std::optional<PortHolder> udpPortHolder(quint16 port, const QString &procRoot = QStringLiteral("/proc"));

// "UDP port 514 is held by rsyslogd, process 812." and how to free it, or the
// same for a holder not known by name.
QString portHeldText(quint16 port, const std::optional<PortHolder> &holder);

// "Port 514 held by rsyslogd — trying again", for the status strip.
QString portHeldNotice(quint16 port, const std::optional<PortHolder> &holder);

} // namespace Syslog
