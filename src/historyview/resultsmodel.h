#pragma once

#include "common/regionaltime.h"
#include "history/searchresults.h"

#include <QAbstractListModel>
#include <vector>

// The search window's list: each day that has results (or a note) as a
// heading row with its count, followed by its lines. The search hands the
// days over one after another, newest first, so rows are only ever added at
// the end; a heading's count grows while its day is searched.
namespace HistoryView {

class ResultsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        // The found line's stored bytes (nothing on a heading).
        LineRole = Qt::UserRole,
        // True on a day's heading.
        HeadingRole,
    };

    explicit ResultsModel(Util::RegionalFormats formats, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // What HistorySearch reports, in the order it reports it.
    void reset(const QList<History::SearchSource> &sources, const QList<QByteArray> &todaysLines);
    void addHits(int source, const QList<History::SearchHit> &hits);
    void setOutcome(int source, const History::SourceOutcome &outcome);

    const History::SearchResults &results() const { return m_results; }
    // The result shown at `row`; -1 for a heading.
    qint64 resultAt(int row) const;

private:
    struct Group
    {
        int source;
        int headingRow;
        qint64 firstResult;
    };

    const Group &groupOf(int row) const;
    void addGroup(int source);
    QString heading(const Group &group) const;

    Util::RegionalFormats m_formats;
    History::SearchResults m_results;
    std::vector<Group> m_groups;
    int m_rows = 0;
};

} // namespace HistoryView
