#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// Datagrams as a receiving thread reads them: their bytes back to back in one
// buffer, and an entry for each. A block refilled after clear() allocates
// nothing until it outgrows its buffers, so the hand-over gives served blocks
// back to the receiving threads and the UI thread makes the datagrams' own
// copies. Memory that one thread allocates and another frees puts both on the
// allocator's lock of the first; a receiving thread that slept on that lock was
// woken onto the UI thread's processor and could wait there for a whole clock
// tick, longer than a stock receive buffer lasts under a flood.
namespace Syslog {

class ReceivedBlock
{
public:
    // The sender's address is shared between its datagrams, not copied.
    void append(QByteArrayView bytes, const QByteArray &senderAddress);

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    QByteArrayView bytes(size_t index) const;
    const QByteArray &senderAddress(size_t index) const { return m_entries[index].senderAddress; }

    // Keeps, in order, the datagrams whose bytes `keep` accepts; it is asked
    // once for each, front to back.
    template <typename Keep> void keepOnly(Keep keep)
    {
        size_t kept = 0;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (!keep(bytes(i)))
                continue;
            if (kept != i)
                m_entries[kept] = std::move(m_entries[i]);
            ++kept;
        }
        m_entries.resize(kept);
    }

    // Empties the block; its buffers stay for the next datagrams.
    void clear();
    // Makes room for `bytes` of datagrams without allocating again (in about
    // as many datagrams as a router line takes).
    void reserve(size_t bytes);

private:
    struct Entry
    {
        size_t offset;
        qsizetype length;
        QByteArray senderAddress;
    };

    std::vector<char> m_bytes;
    std::vector<Entry> m_entries;
};

} // namespace Syslog
