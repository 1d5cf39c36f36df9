#include "syslog/sockets/socketreader.h"

#include "syslog/message.h"

#include <cstring>
#include <linux/sock_diag.h>
#include <utility>

namespace Syslog {

bool SocketReader::readWaiting(ArrivalMerge &arrivals, ArrivalClock &clock)
{
    prepare();
    const int count = ::recvmmsg(m_descriptor, m_headers.data(), BatchLimit, MSG_DONTWAIT, nullptr);
    // A failed call may have written into the first entries; a call that
    // read only writes into the entries it filled.
    m_written = count <= 0 ? BatchLimit : unsigned(count);
    if (count <= 0)
        return false;
    // Every datagram read was stamped before this reading, under a setting
    // of the wall clock that it knows.
    clock.read();
    for (size_t i = 0; i < size_t(count); ++i) {
        const msghdr &header = m_headers[i].msg_hdr;
        const std::optional<qint64> stamp = readControls(header);
        if (header.msg_flags & MSG_TRUNC)
            continue;
        arrivals.add(m_lane, stamp ? clock.arrival(*stamp) : clock.lastReadNs(),
                     QByteArrayView(m_slots.slot(i), qsizetype(m_headers[i].msg_len)), senderAddress(i));
    }
    return true;
}

void SocketReader::readSystemDrops()
{
    std::array<quint32, SK_MEMINFO_VARS> memory{};
    socklen_t length = sizeof memory;
    if (::getsockopt(m_descriptor, SOL_SOCKET, SO_MEMINFO, memory.data(), &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof(quint32))
        noteSystemDrops(memory[SK_MEMINFO_DROPS]);
}

quint64 SocketReader::takeSystemDrops()
{
    return std::exchange(m_newSystemDrops, 0);
}

// Only the count's growth is new. A datagram read after readSystemDrops() may
// bring an older, smaller count, which was counted already.
void SocketReader::noteSystemDrops(quint32 total)
{
    const quint32 growth = total - m_systemDropsSeen;
    if (qint32(growth) <= 0)
        return;
    m_newSystemDrops += growth;
    m_systemDropsSeen = total;
}

// The kernel rewrites lengths and flags of the entries it fills, so those
// start afresh. Under a steady stream a call mostly finds one or two
// datagrams: preparing all entries every time would cost more than reading.
void SocketReader::prepare()
{
    for (unsigned i = 0; i < m_written; ++i) {
        m_segments[i] = {m_slots.slot(i), DatagramSlots::DatagramLimit};
        m_headers[i] = {};
        msghdr &header = m_headers[i].msg_hdr;
        header.msg_name = &m_senders[i];
        header.msg_namelen = sizeof m_senders[i];
        header.msg_iov = &m_segments[i];
        header.msg_iovlen = 1;
        header.msg_control = m_controls[i].data();
        header.msg_controllen = m_controls[i].size();
    }
}

// The wall-clock time the system took the datagram in (none when it did not
// say), and its running count of drops on this socket as it stood then.
std::optional<qint64> SocketReader::readControls(const msghdr &header)
{
    std::optional<qint64> stamp;
    for (const cmsghdr *control = CMSG_FIRSTHDR(&header); control;
         control = CMSG_NXTHDR(const_cast<msghdr *>(&header), const_cast<cmsghdr *>(control))) {
        if (control->cmsg_level != SOL_SOCKET)
            continue;
        if (control->cmsg_type == SO_RXQ_OVFL) {
            quint32 total = 0;
            std::memcpy(&total, CMSG_DATA(control), sizeof total);
            noteSystemDrops(total);
        } else if (control->cmsg_type == SCM_TIMESTAMPNS) {
            timespec time{};
            std::memcpy(&time, CMSG_DATA(control), sizeof time);
            stamp = qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
        }
    }
    return stamp;
}

// A router sends from one address, so its text is made once and shared.
QByteArray SocketReader::senderAddress(size_t i)
{
    const socklen_t length = m_headers[i].msg_hdr.msg_namelen;
    if (length != m_lastSenderLength || std::memcmp(&m_senders[i], &m_lastSender, length) != 0) {
        std::memcpy(&m_lastSender, &m_senders[i], length);
        m_lastSenderLength = length;
        m_lastSenderText = formatSenderAddress(reinterpret_cast<const sockaddr *>(&m_senders[i]));
    }
    return m_lastSenderText;
}

} // namespace Syslog
