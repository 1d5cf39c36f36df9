#pragma once

#include "feed/encoder.h"
#include "feed/piece.h"

#include <QList>
#include <deque>

// The day's most recent lines, kept encoded for the back-fill of each new
// client: the blocks the lines were encoded in for the live clients, shared,
// and where each line's message starts. Bounded in lines and in bytes; the
// oldest go first.
namespace Feed {

class RecentLines
{
public:
    RecentLines(qsizetype maxLines, qsizetype maxBytes);

    // Keeps `lines`, numbered from `firstSeq` on: the seq after the last kept
    // line, if any.
    void append(const EncodedLines &lines, qint64 firstSeq);
    // Forgets every line (a new day); the numbering goes on.
    void clear();

    qsizetype count() const { return qsizetype(m_starts.size()); }
    // The seq of the oldest kept line; with none, of the next line.
    qint64 firstSeq() const { return m_nextSeq - count(); }
    // What the kept lines hold in memory, counted as the bound counts it.
    qsizetype memoryBytes() const { return m_memoryBytes; }

    // The kept lines' messages, oldest first.
    QList<Piece> pieces() const;

    // Counted for each block beside its bytes: the block's header and the
    // bookkeeping here.
    static constexpr qsizetype BlockOverhead = 64;

private:
    struct Block
    {
        QByteArray bytes;
        qsizetype lines = 0;
    };

    void dropOldestLines(qsizetype count);

    qsizetype m_maxLines;
    qsizetype m_maxBytes;
    std::deque<Block> m_blocks;
    // Lines of the oldest block already dropped.
    qsizetype m_droppedFromOldest = 0;
    // Where each kept line's message starts in its block.
    std::deque<qint32> m_starts;
    qsizetype m_memoryBytes = 0;
    qint64 m_nextSeq = 1;
};

} // namespace Feed
