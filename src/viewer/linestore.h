#pragma once

#include <QByteArrayView>
#include <QList>
#include <QtGlobal>
#include <deque>
#include <memory>

// The bytes of the log list's lines, in order. A list may grow to millions of
// lines, so the bytes are packed one after another into large blocks and each
// line costs only a small slot (block, offset, length) beside its bytes; there
// is no object per line. The store is a plain value without signals: a worker
// thread can fill one (a day read from its file) and the list adopts it whole.
//
// Lines are only ever placed in the newest block, so the blocks hold the lines
// in order and the oldest lines can leave a whole block at a time.
namespace Viewer {

// The rows first to last, both included.
struct RowRange
{
    int first;
    int last;
};

// The ranges sorted by first row, cut to the rows 0 to rowCount - 1, with
// overlapping and adjacent ranges merged.
QList<RowRange> normalizedRanges(QList<RowRange> ranges, int rowCount);

class LineStore
{
public:
    // A slot's share of what a line costs beyond its bytes.
    static constexpr qint64 bytesPerLine = 12;

    LineStore();
    ~LineStore();
    LineStore(LineStore &&other) noexcept;
    LineStore &operator=(LineStore &&other) noexcept;
    LineStore(const LineStore &) = delete;
    LineStore &operator=(const LineStore &) = delete;

    int lineCount() const { return int(m_slots.size()); }
    // The bytes of a line without a copy; valid until the store next changes.
    QByteArrayView line(int row) const;

    void append(QByteArrayView line);
    void clear();
    // Removes the rows of `ranges` (normalized, see normalizedRanges()) in one
    // pass that moves the kept lines together.
    void removeRanges(const QList<RowRange> &ranges);

    // What the store holds in memory: its blocks whole (used or not) and a
    // slot per line.
    qint64 bytesHeld() const;
    // How many of the oldest lines must leave, a whole block of them at a time,
    // for bytesHeld() to come down to `target` or less; the lines of the block
    // being filled always stay.
    int linesBeyond(qint64 target) const;
    // Lets the first `count` lines go, and with them every block that holds
    // none of the lines left.
    void dropOldestLines(int count);

private:
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        quint32 size = 0;
        quint32 used = 0;
    };
    // `block` counts blocks since the store began (or was last compacted), so
    // letting the oldest blocks go leaves the other slots as they are.
    struct Slot
    {
        quint32 block;
        quint32 offset;
        quint32 length;
    };
    static_assert(sizeof(Slot) == bytesPerLine);

    char *placeBytes(quint32 length, Slot &slot);
    Block &blockOf(const Slot &slot) { return m_blocks[slot.block - m_firstBlock]; }
    const Block &blockOf(const Slot &slot) const { return m_blocks[slot.block - m_firstBlock]; }

    std::deque<Block> m_blocks;
    quint32 m_firstBlock = 0; // the number of m_blocks.front()
    qint64 m_blockBytes = 0;  // the sizes of all blocks
    // A deque: growing never moves the slots already there (at a million lines a
    // vector's doubling copied megabytes in one go, into freshly faulted memory),
    // and the oldest slots leave from its front.
    std::deque<Slot> m_slots;
};

} // namespace Viewer
