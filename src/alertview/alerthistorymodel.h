#pragma once

#include <QAbstractTableModel>

namespace Engine {
class AlertHistory;
}

// The alert history as a table, the newest alert in the first row: time,
// kind, source, the source's country and network, ports and text. The model
// holds no copy: it follows the history's changes row by row, so a view keeps
// its selection while alerts come in and a growing scan updates its row.
namespace AlertView {

class AlertHistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        Time,
        Kind,
        Source,
        Location,
        Ports,
        Text,
        ColumnCount
    };

    // `history` must outlive the model.
    explicit AlertHistoryModel(const Engine::AlertHistory *history, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    int rowOf(qsizetype historyIndex) const;

    const Engine::AlertHistory *m_history;
};

} // namespace AlertView
