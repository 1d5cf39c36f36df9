#include "feed/clientqueue.h"

#include "feed/encoder.h"

#include <algorithm>
#include <cstring>

namespace Feed {

namespace {

// Room kept for the "skipped" message itself.
constexpr qsizetype SkippedMessageBytes = 48;

} // namespace

ClientQueue::ClientQueue(qsizetype limitBytes) : m_limitBytes(limitBytes) {}

qsizetype ClientQueue::cost(const Entry &entry) const
{
    return entry.counted ? entry.piece.size() + EntryOverhead : 0;
}

void ClientQueue::push(Entry entry)
{
    if (entry.piece.size() == 0)
        return;
    m_countedBytes += cost(entry);
    m_entries.push_back(std::move(entry));
}

void ClientQueue::pushBackfill(Piece piece)
{
    push(Entry{std::move(piece), Kind::Lines, false});
}

void ClientQueue::pushStatus(const QByteArray &status)
{
    push(Entry{Piece::whole(status), Kind::Status, true});
}

void ClientQueue::pushEvent(const QByteArray &message)
{
    push(Entry{Piece::whole(message), Kind::Event, true});
}

void ClientQueue::pushSkipped(qint64 count)
{
    push(Entry{Piece::whole(encodeSkipped(count)), Kind::Skipped, true, count});
}

bool ClientQueue::pushLines(Piece piece, const QByteArray &status)
{
    const qsizetype needed = piece.size() + EntryOverhead;
    if (fits(needed)) {
        push(Entry{std::move(piece), Kind::Lines, true});
        return true;
    }

    bool statusDropped = false;
    qint64 skipped = dropBehind(&statusDropped);
    const bool resendStatus = statusDropped && !status.isEmpty();
    const qsizetype notices =
        SkippedMessageBytes + EntryOverhead + (resendStatus ? status.size() + EntryOverhead : 0);
    // A batch larger than the whole bound is skipped as well.
    const bool newestFits = fits(notices + needed);
    if (!newestFits) {
        skipped += piece.lines;
        m_skippedLines += piece.lines;
    }
    if (skipped > 0)
        pushSkipped(skipped);
    if (resendStatus)
        pushStatus(status);
    if (newestFits)
        push(Entry{std::move(piece), Kind::Lines, true});
    return m_countedBytes <= m_limitBytes;
}

// Drops every line waiting behind the message being written, with the status
// and skipped messages among them; returns how many lines the client misses,
// those of earlier "skipped" messages not yet sent included.
qint64 ClientQueue::dropBehind(bool *statusDropped)
{
    qint64 dropped = 0;
    qint64 notYetReported = 0;
    std::deque<Entry> kept;
    auto entry = m_entries.begin();
    if (m_frontWritten > 0) {
        dropped += cutFrontAfterCurrentMessage();
        kept.push_back(std::move(*entry++));
    }
    for (; entry != m_entries.end(); ++entry) {
        switch (entry->kind) {
        case Kind::Lines:
            dropped += entry->piece.lines;
            break;
        case Kind::Skipped:
            notYetReported += entry->skipped;
            break;
        case Kind::Status:
            *statusDropped = true;
            break;
        case Kind::Event:
            kept.push_back(std::move(*entry));
            continue;
        }
        m_countedBytes -= cost(*entry);
    }
    m_entries = std::move(kept);
    m_skippedLines += dropped;
    return dropped + notYetReported;
}

// The front entry is partly written: it keeps the rest of the message being
// written and loses the lines after it; their number.
qint64 ClientQueue::cutFrontAfterCurrentMessage()
{
    Entry &front = m_entries.front();
    if (front.kind != Kind::Lines)
        return 0;
    Piece &piece = front.piece;
    const char *const data = piece.bytes.constData();
    // From the last byte written: when that ended a message, the cut is right after it.
    const qsizetype from = piece.begin + m_frontWritten - 1;
    const auto *lineEnd = static_cast<const char *>(std::memchr(data + from, '\n', size_t(piece.end - from)));
    const qsizetype cut = lineEnd ? lineEnd - data + 1 : piece.end;
    const qint64 dropped = std::count(data + cut, data + piece.end, '\n');
    if (front.counted)
        m_countedBytes -= piece.end - cut;
    piece.end = cut;
    piece.lines -= dropped;
    return dropped;
}

int ClientQueue::gather(iovec *vectors, int max) const
{
    int count = 0;
    for (auto entry = m_entries.begin(); entry != m_entries.end() && count < max; ++entry, ++count) {
        const qsizetype skip = count == 0 ? m_frontWritten : 0;
        const Piece &piece = entry->piece;
        vectors[count].iov_base = const_cast<char *>(piece.bytes.constData() + piece.begin + skip);
        vectors[count].iov_len = size_t(piece.size() - skip);
    }
    return count;
}

void ClientQueue::consume(qsizetype bytes)
{
    while (bytes > 0 && !m_entries.empty()) {
        const Entry &front = m_entries.front();
        const qsizetype left = front.piece.size() - m_frontWritten;
        if (bytes < left) {
            m_frontWritten += bytes;
            return;
        }
        bytes -= left;
        m_countedBytes -= cost(front);
        m_entries.pop_front();
        m_frontWritten = 0;
    }
}

} // namespace Feed
