#pragma once

#include "senders/addressrange.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <vector>

// Which sender a log line came from, for "Accept only this sender". The host
// field of a line cannot tell: it is often the name the router gives itself
// ("router1"), and any sender may write any name there. So the sender of each
// datagram is remembered beside a hash of its text (the part that the log
// line ends with), for the most recent datagrams only: a fixed ring, a few
// megabytes whatever the list holds. Identical texts from two senders give
// the later one's address.
namespace Senders {

class SenderMemory
{
public:
    static constexpr size_t Capacity = size_t(1) << 17;

    void remember(QByteArrayView datagram, const IpAddress &sender);
    // The sender of the latest remembered datagram whose text ends `logLine`.
    std::optional<IpAddress> senderOfLine(QByteArrayView logLine) const;

private:
    struct Entry
    {
        size_t textHash;
        IpAddress sender;
    };

    std::vector<Entry> m_entries; // a ring once full
    size_t m_next = 0;
};

// The datagram text that a log line ends with: what follows the "<<" that
// closes the facility and severity label; empty when the line has no label.
QByteArrayView datagramTextOfLine(QByteArrayView logLine);

} // namespace Senders
