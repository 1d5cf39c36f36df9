/*
 * Keeps the log list's lines in a LineStore and shows them to views as a flat list, working out
 * each row's shown text, stored bytes or tone only when data() is asked. Appending announces an
 * insertion and then trims the oldest lines if the store has passed its memory budget. Adopting,
 * clearing and removing ranges each reset the model once. Compact mode and its label change only
 * the shown text, so switching them emits dataChanged over every row rather than a reset.
 */
#include "viewer/loglistmodel.h"

#include "common/displaytext.h"
#include "viewer/compactline.h"
#include "viewer/linetone.h"

namespace Viewer {

LogListModel::LogListModel(QObject *parent) : QAbstractListModel(parent) {}

LogListModel::~LogListModel() = default;

int LogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : lineCount();
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index, one with a parent, or one from another model gives an empty QVariant
    // instead of reaching the store.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return shownText(index.row());
    case LineRole:
        return line(index.row());
    case ToneRole:
        // The tone comes from the stored bytes, not the shown text, so the compact view keeps each
        // line's colour.
        return int(lineTone(lineView(index.row())));
    default:
        return {};
    }
}

void LogListModel::appendLine(QByteArrayView line)
{
    const int row = lineCount();
    beginInsertRows({}, row, row);
    m_lines.append(line);
    endInsertRows();
    // Trimming follows the announced insertion, so views see the new row first and then one
    // removal of the oldest rows.
    keepWithinBudget();
}

// One insertion for all: under a flood announcing each line on its own cost
// more than storing it.
void LogListModel::appendLines(const QList<QByteArray> &lines)
{
    if (lines.isEmpty())
        return;
    const int first = lineCount();
    // With 10 lines held, appending 3 announces rows 10 to 12.
    beginInsertRows({}, first, first + int(lines.size()) - 1);
    for (const QByteArray &line : lines)
        m_lines.append(line);
    endInsertRows();
    keepWithinBudget();
}

void LogListModel::adoptLines(LineStore &&lines)
{
    beginResetModel();
    m_lines = std::move(lines);
    endResetModel();
    keepWithinBudget();
}

int LogListModel::lineCount() const
{
    return m_lines.lineCount();
}

QByteArray LogListModel::line(int row) const
{
    return lineView(row).toByteArray();
}

QByteArrayView LogListModel::lineView(int row) const
{
    return m_lines.line(row);
}

QString LogListModel::shownText(int row) const
{
    const QByteArrayView line = lineView(row);
    if (!m_compact)
        return Util::displayText(line);
    if (!m_compactLabel)
        return Util::displayText(compactLine(line));
    // A label "DE" becomes "DE" and five spaces, then one more space before the message;
    // leftJustified pads but does not cut a label longer than 7.
    return Util::displayText(m_compactLabel(line).leftJustified(compactLabelWidth) + ' ' + compactLine(line));
}

void LogListModel::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    // Skipped on an empty list, where index(lineCount() - 1) would be index(-1).
    if (lineCount() > 0)
        Q_EMIT dataChanged(index(0), index(lineCount() - 1), {Qt::DisplayRole});
}

bool LogListModel::isCompact() const
{
    return m_compact;
}

void LogListModel::setCompactLabel(LineLabel label)
{
    m_compactLabel = std::move(label);
    if (m_compact && lineCount() > 0)
        Q_EMIT dataChanged(index(0), index(lineCount() - 1), {Qt::DisplayRole});
}

void LogListModel::clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

void LogListModel::removeRanges(QList<RowRange> ranges)
{
    const QList<RowRange> sorted = normalizedRanges(std::move(ranges), lineCount());
    // Nothing left after normalizing, such as ranges wholly past the last row, means no reset at
    // all.
    if (sorted.isEmpty())
        return;
    beginResetModel();
    m_lines.removeRanges(sorted);
    endResetModel();
}

void LogListModel::setMemoryBudget(qint64 bytes)
{
    // A negative budget counts as 0, meaning no bound.
    m_memoryBudget = std::max<qint64>(bytes, 0);
    keepWithinBudget();
}

qint64 LogListModel::memoryBudget() const
{
    return m_memoryBudget;
}

qint64 LogListModel::memoryInUse() const
{
    return m_lines.bytesHeld();
}

// Beyond the budget the list goes down to seven eighths of it: one removal per
// eighth of the budget that arrives, not one per line.
void LogListModel::keepWithinBudget()
{
    if (m_memoryBudget == 0 || m_lines.bytesHeld() <= m_memoryBudget)
        return;
    // With a budget of 8,388,608 bytes the target is 7,340,032. linesBeyond counts whole blocks
    // and keeps the block being filled, so it can give 0, and then the store stays above budget
    // until more blocks fill.
    const int count = m_lines.linesBeyond(m_memoryBudget - m_memoryBudget / 8);
    if (count == 0)
        return;
    beginRemoveRows({}, 0, count - 1);
    m_lines.dropOldestLines(count);
    endRemoveRows();
    Q_EMIT oldestLinesDropped(count);
}

} // namespace Viewer
