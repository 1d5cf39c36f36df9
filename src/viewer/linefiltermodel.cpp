/*
 * Maps the rows of a LogListModel to a flat, one-column proxy of the rows that pass the current
 * matcher. While filtering, m_rows holds the passing source rows in ascending order, and shown row
 * i is source row m_rows[i]; without a matcher the mapping is the identity and m_rows stays empty.
 * The constructor relays the source's insert and reset signals, so views get matching begin and
 * end calls; setFilter() rebuilds m_rows inside its own reset.
 */
#include "viewer/linefiltermodel.h"

#include "viewer/loglistmodel.h"

#include <algorithm>

namespace Viewer {

LineFilterModel::LineFilterModel(LogListModel *lines, QObject *parent)
    : QAbstractProxyModel(parent), m_lines(lines)
{
    setSourceModel(lines);
    // Without a filter the new rows are announced as the store announces them;
    // with one, only once the new lines have been tested.
    connect(lines, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) {
                // This begin pairs with the endInsertRows() in linesAppended(); while filtering,
                // the passing rows are not known yet, so the announcement waits. The matcher must
                // not change between the two signals, or the calls no longer pair.
                if (!isFiltering())
                    beginInsertRows({}, first, last);
            });
    connect(lines, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { linesAppended(first, last); });
    connect(lines, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(lines, &QAbstractItemModel::modelReset, this, [this] {
        // m_rows is rebuilt before endResetModel(), so views asking for rows after the reset see
        // the new mapping.
        refilter();
        endResetModel();
    });
}

void LineFilterModel::setFilter(const Matching::LineMatcher &matcher, bool hideMatching)
{
    beginResetModel();
    m_matcher = matcher;
    m_hideMatching = hideMatching;
    refilter();
    endResetModel();
}

bool LineFilterModel::isFiltering() const
{
    return !m_matcher.isEmpty();
}

int LineFilterModel::sourceRow(int row) const
{
    // No bounds check: `row` must lie in 0..rowCount()-1.
    return isFiltering() ? m_rows[size_t(row)] : row;
}

int LineFilterModel::rowOfSource(int sourceRow) const
{
    if (!isFiltering())
        return sourceRow;
    // The binary search relies on m_rows being ascending: with {2, 5, 9}, source row 5 gives 1,
    // and source row 6 finds 9, which differs, so it gives -1.
    const auto found = std::lower_bound(m_rows.cbegin(), m_rows.cend(), sourceRow);
    return found != m_rows.cend() && *found == sourceRow ? int(found - m_rows.cbegin()) : -1;
}

QModelIndex LineFilterModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid())
        return {};
    return m_lines->index(sourceRow(proxyIndex.row()), 0);
}

QModelIndex LineFilterModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    const int row = rowOfSource(sourceIndex.row());
    return row < 0 ? QModelIndex() : createIndex(row, 0);
}

QModelIndex LineFilterModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= rowCount())
        return {};
    return createIndex(row, 0);
}

QModelIndex LineFilterModel::parent(const QModelIndex &) const
{
    return {};
}

int LineFilterModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return isFiltering() ? int(m_rows.size()) : m_lines->rowCount();
}

int LineFilterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool LineFilterModel::passes(int sourceRow) const
{
    // Comparing with m_hideMatching flips the test: a matching line passes when hiding is off and
    // fails when it is on.
    return m_matcher.matches(m_lines->lineView(sourceRow)) != m_hideMatching;
}

void LineFilterModel::linesAppended(int first, int last)
{
    if (!isFiltering()) {
        endInsertRows();
        return;
    }
    std::vector<int> passed;
    for (int row = first; row <= last; ++row) {
        if (passes(row))
            passed.push_back(row);
    }
    // When no new line passes, no signal is sent and the shown rows stay as they were.
    if (passed.empty())
        return;
    const int shown = int(m_rows.size());
    // New source rows are larger than every row kept, so appending keeps m_rows ascending: with 3
    // rows shown, passing rows {10, 12} become shown rows 3 and 4.
    beginInsertRows({}, shown, shown + int(passed.size()) - 1);
    m_rows.insert(m_rows.end(), passed.cbegin(), passed.cend());
    endInsertRows();
}

void LineFilterModel::refilter()
{
    // Swapping with an empty vector frees its memory, which clear() would keep.
    std::vector<int>().swap(m_rows);
    if (!isFiltering())
        return;
    const int count = m_lines->lineCount();
    for (int row = 0; row < count; ++row) {
        if (passes(row))
            m_rows.push_back(row);
    }
}

} // namespace Viewer
