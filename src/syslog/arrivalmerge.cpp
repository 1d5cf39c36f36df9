#include "syslog/arrivalmerge.h"

#include <algorithm>
#include <limits>

namespace Syslog {

ArrivalMerge::ArrivalMerge(size_t sockets) : m_lanes(sockets) {}

void ArrivalMerge::add(size_t socket, qint64 stampNs, QByteArrayView bytes, const QByteArray &senderAddress)
{
    Lane &lane = m_lanes[socket];
    // A socket gives its datagrams in the order they came; a stamp that goes
    // back (the clock was set back) must not put one before its predecessors.
    lane.newest = std::max(lane.newest, stampNs);
    lane.datagrams.append(bytes, senderAddress);
    lane.caughtUp = std::max(lane.caughtUp, lane.newest);
    lane.stamps.push_back(lane.newest);
    ++m_waiting;
}

void ArrivalMerge::noteEmpty(size_t socket, qint64 stampNs)
{
    Lane &lane = m_lanes[socket];
    lane.caughtUp = std::max(lane.caughtUp, stampNs);
}

void ArrivalMerge::releaseSettled(ReceivedBlock &out)
{
    qint64 allCaughtUp = std::numeric_limits<qint64>::max();
    for (const Lane &lane : m_lanes)
        allCaughtUp = std::min(allCaughtUp, lane.caughtUp);
    release(out, allCaughtUp);
}

void ArrivalMerge::releaseAll(ReceivedBlock &out)
{
    release(out, std::numeric_limits<qint64>::max());
}

void ArrivalMerge::release(ReceivedBlock &out, qint64 upToNs)
{
    while (m_waiting > 0) {
        Lane *oldest = nullptr;
        for (Lane &lane : m_lanes) {
            if (lane.next < lane.stamps.size() &&
                (!oldest || lane.stamps[lane.next] < oldest->stamps[oldest->next]))
                oldest = &lane;
        }
        if (oldest->stamps[oldest->next] > upToNs)
            return;
        out.append(oldest->datagrams.bytes(oldest->next), oldest->datagrams.senderAddress(oldest->next));
        --m_waiting;
        if (++oldest->next == oldest->stamps.size()) {
            oldest->datagrams.clear();
            oldest->stamps.clear();
            oldest->next = 0;
        }
    }
}

} // namespace Syslog
