#pragma once

#include "syslog/sockets/handover.h"

// A way into the listener for datagrams that come from elsewhere than its UDP
// sockets (the frames of TCP connections), for the one thread that reads them.
// They take the same road as the sockets' datagrams (the gate, the parse, the
// handler, in their order) through the same hand-over, under a read-ahead share
// of their own. Nothing is lost on this way: while the share is full the
// thread keeps what it has read and reads no more, so the sender waits. The
// share is small: a stream's sender keeps what waits, so a deep queue here
// would only cost memory, and fresh memory for every block of it.
namespace Syslog {

class DatagramInlet
{
public:
    // What may wait in the hand-over (or less, where the listener's read-ahead
    // limit is lower): some 16,000 router lines.
    static constexpr qsizetype ShareBytes = 4 * 1024 * 1024;

    DatagramInlet(HandOver &handOver, int source) : m_handOver(&handOver), m_source(source) {}

    // Queues the whole of `block` (see HandOver::tryDeliverWhole); false, with
    // `block` untouched, when it must be tried again shortly.
    bool tryDeliver(ReceivedBlock &block) { return m_handOver->tryDeliverWhole(m_source, block, ShareBytes); }

    // The last block of the thread, as it ends: queued whole, beyond the share
    // if need be.
    void deliverLast(ReceivedBlock &block) { m_handOver->deliverLast(m_source, block); }

    // Has the listener's thread serve what is queued.
    void wake() { m_handOver->wake(); }

private:
    HandOver *m_handOver;
    int m_source;
};

} // namespace Syslog
