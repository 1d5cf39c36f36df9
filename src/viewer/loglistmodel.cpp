#include "viewer/loglistmodel.h"

#include "common/displaytext.h"
#include "viewer/linetone.h"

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

LogListModel::LogListModel(QObject *parent) : QAbstractListModel(parent) {}

LogListModel::~LogListModel() = default;

int LogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : lineCount();
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return Util::displayText(lineView(index.row()));
    case LineRole:
        return line(index.row());
    case ToneRole:
        return int(lineTone(lineView(index.row())));
    default:
        return {};
    }
}

void LogListModel::appendLine(QByteArrayView line)
{
    const int row = lineCount();
    beginInsertRows({}, row, row);
    storeLine(line);
    endInsertRows();
}

// One insertion for all: under a flood announcing each line on its own cost
// more than storing it.
void LogListModel::appendLines(const QList<QByteArray> &lines)
{
    if (lines.isEmpty())
        return;
    const int first = lineCount();
    beginInsertRows({}, first, first + int(lines.size()) - 1);
    for (const QByteArray &line : lines)
        storeLine(line);
    endInsertRows();
}

void LogListModel::storeLine(QByteArrayView line)
{
    Q_ASSERT(line.size() <= std::numeric_limits<quint32>::max());
    Slot slot{};
    char *target = placeBytes(quint32(line.size()), slot);
    if (!line.isEmpty())
        std::memcpy(target, line.data(), size_t(line.size()));
    m_slots.push_back(slot);
}

int LogListModel::lineCount() const
{
    return int(m_slots.size());
}

QByteArray LogListModel::line(int row) const
{
    return lineView(row).toByteArray();
}

QByteArrayView LogListModel::lineView(int row) const
{
    Q_ASSERT(row >= 0 && row < lineCount());
    const Slot &slot = m_slots[size_t(row)];
    return QByteArrayView(m_blocks[slot.block].bytes.get() + slot.offset, slot.length);
}

void LogListModel::clear()
{
    beginResetModel();
    std::deque<Slot>().swap(m_slots);
    std::vector<Block>().swap(m_blocks);
    endResetModel();
}

void LogListModel::removeRanges(QList<RowRange> ranges)
{
    const QList<RowRange> sorted = normalizedRanges(std::move(ranges), lineCount());
    if (sorted.isEmpty())
        return;
    beginResetModel();
    compactWithout(sorted);
    endResetModel();
}

// Room for `length` bytes at the end of the last block, or in a new block.
char *LogListModel::placeBytes(quint32 length, Slot &slot)
{
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < length) {
        const quint32 size = std::max(blockSize, length);
        m_blocks.push_back(Block{std::make_unique_for_overwrite<char[]>(size), size, 0});
        mapPagesAhead(m_blocks.back().bytes.get(), size);
    }
    Block &block = m_blocks.back();
    slot = Slot{quint32(m_blocks.size() - 1), block.used, length};
    block.used += length;
    return block.bytes.get() + slot.offset;
}

// One pass over the lines: each kept line moves down to the write position,
// which never passes the line's own position, so the move stays within the
// blocks already read. Blocks left empty at the end are freed.
void LogListModel::compactWithout(const QList<RowRange> &sortedRanges)
{
    size_t kept = 0;
    quint32 writeBlock = 0;
    quint32 writeOffset = 0;
    auto range = sortedRanges.cbegin();
    for (size_t row = 0; row < m_slots.size(); ++row) {
        if (range != sortedRanges.cend() && row == size_t(range->first)) {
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
        const char *source = m_blocks[from.block].bytes.get() + from.offset;
        if (target != source && from.length > 0)
            std::memmove(target, source, from.length);
        m_slots[kept++] = Slot{writeBlock, writeOffset, from.length};
        writeOffset += from.length;
    }
    m_slots.resize(kept);
    m_slots.shrink_to_fit();
    if (kept == 0) {
        m_blocks.clear();
        return;
    }
    m_blocks[writeBlock].used = writeOffset;
    m_blocks.resize(writeBlock + 1);
}

} // namespace Viewer
