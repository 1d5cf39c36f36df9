/*
 * Shows the alert history as a table in reverse order: row 0 is the history's last entry, and
 * rowOf maps between the two. The constructor turns the history's paired before-and-after signals
 * into the matching begin and end row calls, so a view updates row by row. data and headerData
 * read entries on demand through the stored history pointer.
 */
#include "alertview/alerthistorymodel.h"

#include "common/displaytext.h"
#include "engine/alerthistory.h"

#include <QTextDocument>

namespace AlertView {

namespace {

// A kind outside the two cases below gets an empty string, so its Kind cell stays blank.
QString kindText(Engine::Alert::Kind kind)
{
    switch (kind) {
    case Engine::Alert::Kind::PortScan:
        return QStringLiteral("Port scan");
    case Engine::Alert::Kind::IpChange:
        return QStringLiteral("Public IP");
    }
    return {};
}

// A scan's source is what a datagram said; a change of address shows the new one.
QString sourceText(const Engine::Alert &alert)
{
    return Util::displayText(alert.kind == Engine::Alert::Kind::PortScan ? alert.source : alert.newIP);
}

} // namespace

AlertHistoryModel::AlertHistoryModel(const Engine::AlertHistory *history, QObject *parent)
    : QAbstractTableModel(parent), m_history(history)
{
    // The oldest entry is the last row.
    connect(history, &Engine::AlertHistory::oldestAboutToBeDropped, this, [this] {
        // This runs before the history drops its oldest entry, so rowCount still counts it. With
        // 1000 entries, row 999 is removed.
        const int last = rowCount() - 1;
        beginRemoveRows({}, last, last);
    });
    connect(history, &Engine::AlertHistory::oldestDropped, this, [this] { endRemoveRows(); });
    // A new entry is the newest, so it goes in at row 0. beginInsertRows must come before the
    // history grows so that views still see the old count.
    connect(history, &Engine::AlertHistory::entryAboutToBeAdded, this, [this] { beginInsertRows({}, 0, 0); });
    connect(history, &Engine::AlertHistory::entryAdded, this, [this] { endInsertRows(); });
    // The history names the changed entry by its own index. With size 5, history index 4 becomes
    // row 0. The whole row is refreshed, for the display role only.
    connect(history, &Engine::AlertHistory::entryChanged, this, [this](qsizetype historyIndex) {
        const int row = rowOf(historyIndex);
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1), {Qt::DisplayRole});
    });
}

// size - 1 - i maps either way: history index to row, and row to history index. data relies on the
// second direction.
int AlertHistoryModel::rowOf(qsizetype historyIndex) const
{
    return int(m_history->size() - 1 - historyIndex);
}

int AlertHistoryModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no children, which keeps the model a flat table.
    return parent.isValid() ? 0 : int(m_history->size());
}

int AlertHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlertHistoryModel::data(const QModelIndex &index, int role) const
{
    // Indexes that are invalid or out of range stop here, before m_history->at gets the mapped
    // index.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Engine::AlertEntry &entry = m_history->at(rowOf(index.row()));
    // Ports cells are right-aligned. This is answered before the check that limits the remaining
    // answers to the display role.
    if (role == Qt::TextAlignmentRole && index.column() == Ports)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    const Engine::Alert &alert = entry.alert;
    // The whole text, for a column cut short. Tooltips guess their format:
    // converted, it stays plain text.
    if (role == Qt::ToolTipRole && index.column() == Text)
        return Qt::convertFromPlainText(Util::displayText(alert.text));
    if (role != Qt::DisplayRole)
        return {};
    switch (Column(index.column())) {
    case Time:
        // A fixed, sortable layout that does not depend on the locale.
        return entry.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case Kind:
        return kindText(alert.kind);
    case Source:
        return sourceText(alert);
    case Location:
        // The location is held as UTF-8 bytes.
        return QString::fromUtf8(alert.location);
    case Ports:
        // A port count of zero or less gives an empty cell rather than "0".
        return alert.ports > 0 ? QVariant(alert.ports) : QVariant();
    case Text:
        return Util::displayText(alert.text);
    case ColumnCount:
        break;
    }
    return {};
}

QVariant AlertHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers, and any role other than display, get the base class's answer.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (Column(section)) {
    case Time:
        return QStringLiteral("Time");
    case Kind:
        return QStringLiteral("Kind");
    case Source:
        return QStringLiteral("Source");
    case Location:
        return QStringLiteral("Country / network");
    case Ports:
        return QStringLiteral("Ports");
    case Text:
        return QStringLiteral("Text");
    case ColumnCount:
        break;
    }
    return {};
}

} // namespace AlertView
