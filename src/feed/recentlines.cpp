/*
 * Keeps the newest encoded lines as a queue of shared blocks plus one start offset per kept line.
 * append() adds a block, then trims from the oldest end: first to the line bound, then a whole
 * block at a time to the byte bound. pieces() hands out the kept bytes oldest first.
 */
#include "feed/recentlines.h"

namespace Feed {

RecentLines::RecentLines(qsizetype maxLines, qsizetype maxBytes) : m_maxLines(maxLines), m_maxBytes(maxBytes)
{}

void RecentLines::append(const EncodedLines &lines, qint64 firstSeq)
{
    if (lines.starts.empty())
        return;
    Q_ASSERT(m_starts.empty() || firstSeq == m_nextSeq);
    m_nextSeq = firstSeq + qint64(lines.starts.size());
    m_blocks.push_back(Block{lines.bytes, qsizetype(lines.starts.size())});
    m_starts.insert(m_starts.end(), lines.starts.begin(), lines.starts.end());
    // Each block counts its bytes, BlockOverhead and four bytes per start: 10 lines in 1000 bytes
    // count 1000 + 64 + 40 = 1104.
    m_memoryBytes += lines.bytes.size() + BlockOverhead + qsizetype(sizeof(qint32) * lines.starts.size());

    dropOldestLines(count() - m_maxLines);
    // Each pass drops what is left of the oldest block, so a single block larger than maxBytes
    // goes as well and leaves no lines.
    while (m_memoryBytes > m_maxBytes && !m_blocks.empty())
        dropOldestLines(m_blocks.front().lines - m_droppedFromOldest);
}

void RecentLines::clear()
{
    m_blocks.clear();
    m_starts.clear();
    m_droppedFromOldest = 0;
    m_memoryBytes = 0;
}

QList<Piece> RecentLines::pieces() const
{
    QList<Piece> pieces;
    pieces.reserve(qsizetype(m_blocks.size()));
    for (const Block &block : m_blocks) {
        const bool oldest = pieces.isEmpty();
        // Only the oldest block can be partly dropped, so only its piece starts at the offset of
        // its first kept line.
        const qsizetype begin = oldest ? m_starts.front() : 0;
        const qsizetype lines = oldest ? block.lines - m_droppedFromOldest : block.lines;
        pieces.append(Piece{block.bytes, begin, block.bytes.size(), lines});
    }
    return pieces;
}

void RecentLines::dropOldestLines(qsizetype count)
{
    if (count <= 0)
        return;
    m_starts.erase(m_starts.begin(), m_starts.begin() + count);
    m_memoryBytes -= qsizetype(sizeof(qint32)) * count;
    m_droppedFromOldest += count;
    while (!m_blocks.empty() && m_droppedFromOldest >= m_blocks.front().lines) {
        m_droppedFromOldest -= m_blocks.front().lines;
        m_memoryBytes -= m_blocks.front().bytes.size() + BlockOverhead;
        m_blocks.pop_front();
    }
}

} // namespace Feed
