#pragma once

#include "matching/linematcher.h"

#include <QAbstractProxyModel>
#include <vector>

// The rows of the log list that the find bar lets through, between the line
// store and the view. Lines are only ever appended to the store, so each new
// line is tested once as it arrives and, when it passes, appended here too; a
// new filter or a reset of the store tests every line once. Without a filter
// the rows are the store's rows and nothing is kept per line.
namespace Viewer {

class LogListModel;

class LineFilterModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit LineFilterModel(LogListModel *lines, QObject *parent = nullptr);

    // Shows the lines the matcher matches, or with `hideMatching` the others;
    // an empty matcher shows every line.
    void setFilter(const Matching::LineMatcher &matcher, bool hideMatching);
    bool isFiltering() const;

    // The store's row of a shown row, and the shown row of a store's row (-1
    // when that line is hidden).
    int sourceRow(int row) const;
    int rowOfSource(int sourceRow) const;

    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;

private:
    bool passes(int sourceRow) const;
    void linesAppended(int first, int last);
    void refilter();

    LogListModel *m_lines;
    Matching::LineMatcher m_matcher;
    bool m_hideMatching = false;
    std::vector<int> m_rows; // the store's rows shown, ascending; used only while filtering
};

} // namespace Viewer
