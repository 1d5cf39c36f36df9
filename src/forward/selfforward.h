#pragma once

#include "forward/resolution.h"
#include "forward/target.h"

#include <QList>
#include <QString>
#include <optional>

// Forwarding to Corvane itself would send every line round again, without
// end. Corvane listens on every address of this computer, so a target is
// Corvane itself when its address is one of this computer's (loopback, the
// wildcard, or the address of any of its interfaces) and its transport and
// port are one that Corvane listens on. An address literal is known to be so
// when the setting is read; a host name only once the forwarding thread has
// resolved it.
namespace Forward {

// A port that Corvane listens on, on every address of this computer.
struct ListeningEndpoint
{
    Transport transport = Transport::Udp;
    quint16 port = 514;

    bool operator==(const ListeningEndpoint &) const = default;
};

// For a target whose host is an address or "localhost": why it is refused,
// in a sentence for the user, when it is Corvane itself listening on one of
// `own`. Nothing for any other target, host names included.
std::optional<QString> selfForwardProblem(const ForwardTarget &target, const QList<ListeningEndpoint> &own);

// Whether sending over `transport` to `address` (with its port) reaches
// Corvane itself listening on one of `own`.
bool isOwnEndpoint(Transport transport, const SocketAddress &address, const QList<ListeningEndpoint> &own);

} // namespace Forward
