#pragma once

#include "syslog/receivedblock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// Puts the datagrams of a group of sockets that share one port back into the
// order in which they arrived. The system spreads the datagrams over the
// group, and each socket keeps its own in order, so only the sockets' streams
// need merging: by the time the system stamped on each datagram as it took it
// in. A datagram is let go once no socket can still bring an earlier one:
// each has either given one stamped no earlier, or been found empty after it.
namespace Syslog {

class ArrivalMerge
{
public:
    explicit ArrivalMerge(size_t sockets);

    // A datagram read from `socket`, which the system stamped `stampNs`.
    void add(size_t socket, qint64 stampNs, QByteArrayView bytes, const QByteArray &senderAddress);

    // `socket` was found empty, so whatever it brings later was stamped after
    // `stampNs`.
    void noteEmpty(size_t socket, qint64 stampNs);

    // Moves to `out`, oldest first, every datagram that no other can precede
    // any more.
    void releaseSettled(ReceivedBlock &out);
    // Moves every datagram to `out`, oldest first.
    void releaseAll(ReceivedBlock &out);

    bool empty() const { return m_waiting == 0; }

private:
    // One socket's datagrams not yet let go, in the order it gave them.
    struct Lane
    {
        ReceivedBlock datagrams;
        std::vector<qint64> stamps;
        size_t next = 0;     // the first not yet let go
        qint64 newest = 0;   // the stamp of the last datagram it gave
        qint64 caughtUp = 0; // what it brings later is stamped after this
    };

    void release(ReceivedBlock &out, qint64 upToNs);

    std::vector<Lane> m_lanes;
    size_t m_waiting = 0;
};

} // namespace Syslog
