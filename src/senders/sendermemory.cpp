#include "senders/sendermemory.h"

#include <QHash>

namespace Senders {

namespace {

// A log line keeps the datagram's first 1024 bytes.
constexpr qsizetype LineTextLimit = 1024;

size_t textHash(QByteArrayView text)
{
    return qHash(text.first(qMin(text.size(), LineTextLimit)));
}

} // namespace

void SenderMemory::remember(QByteArrayView datagram, const IpAddress &sender)
{
    const Entry entry{textHash(datagram), sender};
    if (m_entries.size() < Capacity) {
        m_entries.push_back(entry);
        return;
    }
    m_entries[m_next] = entry;
    m_next = (m_next + 1) % Capacity;
}

std::optional<IpAddress> SenderMemory::senderOfLine(QByteArrayView logLine) const
{
    const size_t hash = textHash(datagramTextOfLine(logLine));
    // Newest first: the entry before m_next, going back around the ring.
    const size_t count = m_entries.size();
    for (size_t step = 1; step <= count; ++step) {
        const Entry &entry = m_entries[(m_next + count - step) % count];
        if (entry.textHash == hash)
            return entry.sender;
    }
    return std::nullopt;
}

// The host field never holds a blank, and the label never holds a '<', so the
// first " >>" ends the host and the next "<<" ends the label.
QByteArrayView datagramTextOfLine(QByteArrayView logLine)
{
    const qsizetype hostEnd = logLine.indexOf(QByteArrayView(" >>"));
    if (hostEnd < 0)
        return {};
    const qsizetype labelEnd = logLine.indexOf(QByteArrayView("<<"), hostEnd + 3);
    if (labelEnd < 0)
        return {};
    return logLine.sliced(labelEnd + 2);
}

} // namespace Senders
