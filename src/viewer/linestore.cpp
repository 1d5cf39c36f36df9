#include "viewer/linestore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

namespace Viewer {

namespace {

// Blocks are large enough that their headers and unused tails cost next to
// nothing per line; a longer line gets a block of its own size.
constexpr quint32 blockSize = 1u << 20;

// A fresh block's pages are mapped on first touch, one fault per page as the
// lines are copied in; under a flood those faults cost the UI thread more than
// the copying. Mapping the whole block in one call saves them. Kernels before
// 5.14 do not know the request and leave the faults where they were.
void mapPagesAhead(char *bytes, size_t size)
{
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(bytes) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(bytes) + size) & ~(page - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
}

bool byFirstRow(const RowRange &a, const RowRange &b)
{
    return a.first < b.first;
}

// Sorted, inside the list, neither overlapping nor adjacent.
bool isNormalized(const QList<RowRange> &ranges, int rowCount)
{
    int next = 0;
    for (const RowRange &range : ranges) {
        if (range.first < next || range.first > range.last || range.last >= rowCount)
            return false;
        next = range.last + 2;
    }
    return true;
}

} // namespace

QList<RowRange> normalizedRanges(QList<RowRange> ranges, int rowCount)
{
    if (isNormalized(ranges, rowCount))
        return ranges;
    for (RowRange &range : ranges) {
        range.first = std::max(range.first, 0);
        range.last = std::min(range.last, rowCount - 1);
    }
    ranges.removeIf([](const RowRange &range) { return range.first > range.last; });
    if (!std::is_sorted(ranges.cbegin(), ranges.cend(), byFirstRow))
        std::sort(ranges.begin(), ranges.end(), byFirstRow);
    QList<RowRange> merged;
    merged.reserve(ranges.size());
    for (const RowRange &range : std::as_const(ranges)) {
        if (!merged.isEmpty() && range.first <= merged.last().last + 1)
            merged.last().last = std::max(merged.last().last, range.last);
        else
            merged.append(range);
    }
    return merged;
}

LineStore::LineStore() = default;
LineStore::~LineStore() = default;
LineStore::LineStore(LineStore &&other) noexcept = default;
LineStore &LineStore::operator=(LineStore &&other) noexcept = default;

QByteArrayView LineStore::line(int row) const
{
    Q_ASSERT(row >= 0 && row < lineCount());
    const Slot &slot = m_slots[size_t(row)];
    return QByteArrayView(blockOf(slot).bytes.get() + slot.offset, slot.length);
}

void LineStore::append(QByteArrayView line)
{
    Q_ASSERT(line.size() <= std::numeric_limits<quint32>::max());
    Slot slot{};
    char *target = placeBytes(quint32(line.size()), slot);
    if (!line.isEmpty())
        std::memcpy(target, line.data(), size_t(line.size()));
    m_slots.push_back(slot);
}

void LineStore::clear()
{
    *this = LineStore();
}

// Room for `length` bytes at the end of the last block, or in a new block.
char *LineStore::placeBytes(quint32 length, Slot &slot)
{
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < length) {
        const quint32 size = std::max(blockSize, length);
        m_blocks.push_back(Block{std::make_unique_for_overwrite<char[]>(size), size, 0});
        m_blockBytes += size;
        mapPagesAhead(m_blocks.back().bytes.get(), size);
    }
    Block &block = m_blocks.back();
    slot = Slot{m_firstBlock + quint32(m_blocks.size() - 1), block.used, length};
    block.used += length;
    return block.bytes.get() + slot.offset;
}

// One pass over the lines: each kept line moves down to the write position,
// which never passes the line's own position, so the move stays within the
// blocks already read. Blocks left empty at the end are freed, and the blocks
// are counted from 0 again.
void LineStore::removeRanges(const QList<RowRange> &ranges)
{
    Q_ASSERT(isNormalized(ranges, lineCount()));
    size_t kept = 0;
    quint32 writeBlock = 0;
    quint32 writeOffset = 0;
    auto range = ranges.cbegin();
    for (size_t row = 0; row < m_slots.size(); ++row) {
        if (range != ranges.cend() && row == size_t(range->first)) {
            row = size_t(range->last);
            ++range;
            continue;
        }
        const Slot from = m_slots[row];
        while (m_blocks[writeBlock].size - writeOffset < from.length) {
            m_blocks[writeBlock].used = writeOffset;
            ++writeBlock;
            writeOffset = 0;
        }
        char *target = m_blocks[writeBlock].bytes.get() + writeOffset;
        const char *source = blockOf(from).bytes.get() + from.offset;
        if (target != source && from.length > 0)
            std::memmove(target, source, from.length);
        m_slots[kept++] = Slot{writeBlock, writeOffset, from.length};
        writeOffset += from.length;
    }
    m_firstBlock = 0;
    m_slots.resize(kept);
    m_slots.shrink_to_fit();
    if (kept == 0) {
        clear();
        return;
    }
    m_blocks[writeBlock].used = writeOffset;
    m_blocks.resize(writeBlock + 1);
    m_blockBytes = 0;
    for (const Block &block : m_blocks)
        m_blockBytes += block.size;
}

qint64 LineStore::bytesHeld() const
{
    return m_blockBytes + qint64(m_slots.size()) * bytesPerLine;
}

int LineStore::linesBeyond(qint64 target) const
{
    qint64 held = bytesHeld();
    size_t dropped = 0;
    while (held > target && dropped + 1 < m_blocks.size())
        held -= m_blocks[dropped++].size;
    if (dropped == 0)
        return 0;
    // The lines of the dropped blocks are the first ones, up to the first line
    // in a block that stays.
    const quint32 firstKept = m_firstBlock + quint32(dropped);
    const auto end = std::partition_point(m_slots.cbegin(), m_slots.cend(),
                                          [firstKept](const Slot &slot) { return slot.block < firstKept; });
    return int(end - m_slots.cbegin());
}

void LineStore::dropOldestLines(int count)
{
    Q_ASSERT(count >= 0 && count <= lineCount());
    if (count == 0)
        return;
    m_slots.erase(m_slots.cbegin(), m_slots.cbegin() + count);
    const quint32 firstKept =
        m_slots.empty() ? m_firstBlock + quint32(m_blocks.size() - 1) : m_slots.front().block;
    while (m_firstBlock < firstKept) {
        m_blockBytes -= m_blocks.front().size;
        m_blocks.pop_front();
        ++m_firstBlock;
    }
}

} // namespace Viewer
