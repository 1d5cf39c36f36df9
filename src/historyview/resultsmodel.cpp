/*
 * Presents a search's results as a flat list where each day with lines or a note gets a bold
 * heading row followed by its lines. addHits and setOutcome add rows only at the end, opening a
 * group whenever the source changes, and refresh the heading so its count and note stay current.
 * Each Group records its heading row and its first result index in SearchResults, which maps a
 * list row to a result.
 */
#include "historyview/resultsmodel.h"

#include "common/displaytext.h"

#include <QFileInfo>
#include <QFont>
#include <QLocale>
#include <algorithm>

namespace HistoryView {

ResultsModel::ResultsModel(Util::RegionalFormats formats, QObject *parent)
    : QAbstractListModel(parent), m_formats(std::move(formats))
{}

int ResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

void ResultsModel::reset(const QList<History::SearchSource> &sources, const QList<QByteArray> &todaysLines)
{
    beginResetModel();
    m_results.reset(sources, todaysLines);
    m_groups.clear();
    m_rows = 0;
    endResetModel();
}

void ResultsModel::addHits(int source, const QList<History::SearchHit> &hits)
{
    // An empty batch would open a heading for a day with no lines.
    if (hits.isEmpty())
        return;
    // A new heading opens whenever the source differs from the last group's.
    if (m_groups.empty() || m_groups.back().source != source)
        addGroup(source);
    const qint64 added = hits.size();
    // E.g. with 5 rows and 3 hits, rows 5 to 7 are announced before SearchResults grows, as
    // beginInsertRows requires.
    beginInsertRows(QModelIndex(), m_rows, int(m_rows + added - 1));
    m_results.append(source, hits);
    m_rows += int(added);
    endInsertRows();
    // The heading shows the day's count, so it is redrawn after each batch.
    const QModelIndex headingRow = index(m_groups.back().headingRow);
    Q_EMIT dataChanged(headingRow, headingRow);
}

void ResultsModel::setOutcome(int source, const History::SourceOutcome &outcome)
{
    m_results.setOutcome(source, outcome);
    const bool hasGroup = !m_groups.empty() && m_groups.back().source == source;
    // A day without lines gets a heading only when it has a note to show.
    if (!hasGroup && outcome.note.isEmpty())
        return;
    if (!hasGroup)
        addGroup(source);
    const QModelIndex headingRow = index(m_groups.back().headingRow);
    Q_EMIT dataChanged(headingRow, headingRow);
}

void ResultsModel::addGroup(int source)
{
    beginInsertRows(QModelIndex(), m_rows, m_rows);
    m_groups.push_back(Group{source, m_rows, m_results.size()});
    ++m_rows;
    endInsertRows();
}

const ResultsModel::Group &ResultsModel::groupOf(int row) const
{
    // Finds the last group whose heading is at or before row; the first heading is row 0, so one
    // always exists for a valid row.
    const auto after = std::upper_bound(m_groups.begin(), m_groups.end(), row,
                                        [](int r, const Group &group) { return r < group.headingRow; });
    return *std::prev(after);
}

qint64 ResultsModel::resultAt(int row) const
{
    if (row < 0 || row >= m_rows)
        return -1;
    const Group &group = groupOf(row);
    // E.g. heading at row 4 and row 6: result firstResult + 1.
    return row == group.headingRow ? -1 : group.firstResult + (row - group.headingRow - 1);
}

QString ResultsModel::heading(const Group &group) const
{
    const History::SearchSource &source = m_results.sources().at(group.source);
    const QString day = source.kind == History::SearchSource::Kind::TodaysList
                            ? QStringLiteral("Today's list")
                            : QStringLiteral("%1  (%2)")
                                  .arg(QString::fromLocal8Bit(
                                           Util::formatMoment(source.date.startOfDay(), m_formats.shortDate)),
                                       QFileInfo(source.path).fileName());
    const qint64 hits = m_results.hitCount(group.source);
    QString text =
        QStringLiteral("%1 \u2014 %2 %3")
            .arg(day, QLocale().toString(hits), hits == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
    const auto outcome = m_results.outcome(group.source);
    // No outcome yet means the day is still being searched.
    if (!outcome)
        text += QStringLiteral(" so far");
    else if (!outcome->note.isEmpty())
        text += QStringLiteral(" (%1)").arg(outcome->note);
    return text;
}

QVariant ResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const Group &group = groupOf(index.row());
    const bool isHeading = index.row() == group.headingRow;
    switch (role) {
    case HeadingRole:
        return isHeading;
    case Qt::FontRole: {
        if (!isHeading)
            return {};
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    case Qt::DisplayRole:
    case LineRole: {
        if (isHeading)
            return role == Qt::DisplayRole ? QVariant(heading(group)) : QVariant();
        const qint64 result = resultAt(index.row());
        // A line its file no longer holds gives nullopt, shown as a placeholder and as no LineRole
        // value.
        const auto text = m_results.text(result);
        if (role == LineRole)
            return text ? QVariant(*text) : QVariant();
        const QString shown = text ? Util::displayText(*text) : QStringLiteral("(no longer in the file)");
        return QStringLiteral("%1: %2").arg(m_results.lineOf(result).shown()).arg(shown);
    }
    default:
        return {};
    }
}

} // namespace HistoryView
