#pragma once

#include "syslog/sockets/receivedblock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// Puts the datagrams of a group of sockets that share one port back into the
// order in which they arrived. The system spreads the datagrams over the
// group, and each socket keeps its own in order, so only the sockets' streams
// need merging: by the time each datagram arrived, on a clock that never
// steps (ArrivalClock). A datagram is let go once no socket can still bring
// an earlier one: each has either given one that arrived no earlier, or been
// found empty after it. What waits is bounded all the same: past a limit the
// oldest datagrams are let go whatever the sockets may still bring.
namespace Syslog {

class ArrivalMerge
{
public:
    // At most `holdLimitBytes` wait to be let go after each release (each
    // datagram counted with its bytes plus HandOver::BytesPerDatagramBeyondText).
    ArrivalMerge(size_t sockets, qsizetype holdLimitBytes);

    // A datagram read from `socket`, which arrived at `arrivalNs`.
    void add(size_t socket, qint64 arrivalNs, QByteArrayView bytes, const QByteArray &senderAddress);

    // `socket` was found empty, so whatever it brings later arrived after
    // `timeNs`.
    void noteEmpty(size_t socket, qint64 timeNs);

    // Moves to `out`, oldest first, every datagram that no other can precede
    // any more, and the oldest of the rest as far as they exceed the limit.
    void releaseSettled(ReceivedBlock &out);
    // Moves every datagram to `out`, oldest first.
    void releaseAll(ReceivedBlock &out);

    bool empty() const { return m_waiting == 0; }
    // What waits, counted as against the limit.
    qsizetype heldBytes() const { return m_heldBytes; }

private:
    // One socket's datagrams not yet let go, in the order it gave them.
    struct Lane
    {
        ReceivedBlock datagrams;
        std::vector<qint64> arrivals;
        size_t next = 0;     // the first not yet let go
        qint64 newest = 0;   // the arrival of the last datagram it gave
        qint64 caughtUp = 0; // what it brings later arrived after this
    };

    void release(ReceivedBlock &out, qint64 upToNs);
    static qsizetype cost(QByteArrayView bytes);

    std::vector<Lane> m_lanes;
    qsizetype m_holdLimitBytes;
    size_t m_waiting = 0;
    qsizetype m_heldBytes = 0;
};

} // namespace Syslog
