#pragma once

#include "syslog/sockets/arrivalclock.h"
#include "syslog/sockets/arrivalmerge.h"

#include <QByteArray>
#include <array>
#include <ctime>
#include <optional>
#include <sys/socket.h>
#include <vector>

namespace Syslog {

// Room for the datagrams of one recvmmsg call. The readers of a receiving
// thread take turns with it: each copies what it read before the next reads.
class DatagramSlots
{
public:
    static constexpr size_t DatagramLimit = 8192;
    static constexpr unsigned BatchLimit = 64;

    char *slot(size_t i) { return m_bytes.data() + i * DatagramLimit; }

private:
    std::vector<char> m_bytes = std::vector<char>(BatchLimit * DatagramLimit);
};

// Reads the datagrams waiting in one socket, in one recvmmsg call, into the
// socket's lane of an ArrivalMerge, each with the time it arrived (the
// system's stamp, on a clock that never steps: ArrivalClock), and keeps the
// system's count of datagrams it dropped on the socket for want of room.
class SocketReader
{
public:
    SocketReader(int descriptor, size_t lane, DatagramSlots &slots)
        : m_descriptor(descriptor), m_lane(lane), m_slots(slots)
    {}

    // Everything waiting, up to BatchLimit datagrams, in arrival order; false
    // when nothing was waiting. The clock is read once the datagrams are in;
    // a datagram without a stamp arrived then. A datagram longer than its
    // slot is dropped whole rather than cut; receive errors are skipped.
    bool readWaiting(ArrivalMerge &arrivals, ArrivalClock &clock);

    // Whether the last call left the socket empty (it read less than it could).
    bool emptiedSocket() const { return m_written < BatchLimit; }

    // Reads the system's count of drops on the socket. Each datagram read
    // brings the count as it stood when the datagram was queued, so drops
    // after the last datagram queued show only here.
    void readSystemDrops();

    // Datagrams the system dropped since the last call, as far as a datagram
    // read or readSystemDrops() has shown them.
    quint64 takeSystemDrops();

private:
    static constexpr unsigned BatchLimit = DatagramSlots::BatchLimit;

    void prepare();
    std::optional<qint64> readControls(const msghdr &header);
    void noteSystemDrops(quint32 total);
    QByteArray senderAddress(size_t i);

    int m_descriptor;
    size_t m_lane;
    DatagramSlots &m_slots;
    std::array<sockaddr_storage, BatchLimit> m_senders{};
    std::array<iovec, BatchLimit> m_segments{};
    std::array<std::array<char, CMSG_SPACE(sizeof(quint32)) + CMSG_SPACE(sizeof(timespec))>, BatchLimit>
        m_controls{};
    std::array<mmsghdr, BatchLimit> m_headers{};
    unsigned m_written = BatchLimit; // entries the last call may have written into
    quint32 m_systemDropsSeen = 0;   // the system's running count (it wraps)
    quint64 m_newSystemDrops = 0;
    sockaddr_storage m_lastSender{};
    socklen_t m_lastSenderLength = 0;
    QByteArray m_lastSenderText;
};

} // namespace Syslog
