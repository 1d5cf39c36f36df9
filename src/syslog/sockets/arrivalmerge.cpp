#include "syslog/sockets/arrivalmerge.h"

#include "syslog/sockets/handover.h"

#include <algorithm>
#include <limits>

namespace Syslog {

ArrivalMerge::ArrivalMerge(size_t sockets, qsizetype holdLimitBytes)
    : m_lanes(sockets), m_holdLimitBytes(holdLimitBytes)
{}

void ArrivalMerge::add(size_t socket, qint64 arrivalNs, QByteArrayView bytes, const QByteArray &senderAddress)
{
    Lane &lane = m_lanes[socket];
    // A socket gives its datagrams in the order they came; a time that goes
    // back must not put one before its predecessors.
    lane.newest = std::max(lane.newest, arrivalNs);
    lane.datagrams.append(bytes, senderAddress);
    lane.caughtUp = std::max(lane.caughtUp, lane.newest);
    lane.arrivals.push_back(lane.newest);
    ++m_waiting;
    m_heldBytes += cost(bytes);
}

void ArrivalMerge::noteEmpty(size_t socket, qint64 timeNs)
{
    Lane &lane = m_lanes[socket];
    lane.caughtUp = std::max(lane.caughtUp, timeNs);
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
            if (lane.next < lane.arrivals.size() &&
                (!oldest || lane.arrivals[lane.next] < oldest->arrivals[oldest->next]))
                oldest = &lane;
        }
        if (oldest->arrivals[oldest->next] > upToNs && m_heldBytes <= m_holdLimitBytes)
            return;
        const QByteArrayView bytes = oldest->datagrams.bytes(oldest->next);
        m_heldBytes -= cost(bytes);
        out.append(bytes, oldest->datagrams.senderAddress(oldest->next));
        --m_waiting;
        if (++oldest->next == oldest->arrivals.size()) {
            oldest->datagrams.clear();
            oldest->arrivals.clear();
            oldest->next = 0;
        }
    }
}

qsizetype ArrivalMerge::cost(QByteArrayView bytes)
{
    return bytes.size() + HandOver::BytesPerDatagramBeyondText;
}

} // namespace Syslog
