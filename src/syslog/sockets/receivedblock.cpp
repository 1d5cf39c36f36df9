/*
 * Packs datagrams back to back in one byte buffer, each entry recording its offset and length so
 * bytes() can view it again; clear() empties both vectors but keeps their capacity.
 */
#include "syslog/sockets/receivedblock.h"

namespace Syslog {

void ReceivedBlock::append(QByteArrayView bytes, const QByteArray &senderAddress)
{
    // The offset is read before the insert, so it is where this datagram's bytes begin.
    m_entries.push_back({m_bytes.size(), bytes.size(), senderAddress});
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

QByteArrayView ReceivedBlock::bytes(size_t index) const
{
    const Entry &entry = m_entries[index];
    return QByteArrayView(m_bytes.data() + entry.offset, entry.length);
}

void ReceivedBlock::clear()
{
    m_entries.clear();
    m_bytes.clear();
}

void ReceivedBlock::reserve(size_t bytes)
{
    constexpr size_t RouterLineBytes = 200;
    m_bytes.reserve(bytes);
    // For example, reserving 1 MiB (1,048,576 bytes) gives room for 5,242 entries.
    m_entries.reserve(bytes / RouterLineBytes);
}

} // namespace Syslog
