#pragma once

#include "history/linenumber.h"
#include "history/searchsource.h"

#include <QByteArray>
#include <QList>
#include <deque>
#include <optional>

// The lines one search found, kept for the window that lists them: in the
// order found (newest day first, so each day's lines are one run of rows),
// each with its day and line number. A line costs about 30 bytes here: texts
// are kept only for the lines the search handed over with their text; the
// others are read back from their file when asked for, and the list's lines
// are taken from the list's lines the search was given.
namespace History {

class SearchResults
{
public:
    // Starts afresh for a search of `sources` (as HistorySearch::sourcesListed
    // gives them), with the list's lines the search was given, if any.
    void reset(QList<SearchSource> sources, QList<QByteArray> todaysLines = {});
    // Lines found in `source`, in order (HistorySearch::hitsFound).
    void append(int source, const QList<SearchHit> &hits);
    // A day searched (HistorySearch::sourceDone).
    void setOutcome(int source, const SourceOutcome &outcome);

    const QList<SearchSource> &sources() const { return m_sources; }
    // Lines found so far, and in `source`; its first row (-1 while it has none).
    qint64 size() const { return qint64(m_rows.size()); }
    qint64 hitCount(int source) const;
    qint64 firstRow(int source) const;
    // Set once the day is searched.
    std::optional<SourceOutcome> outcome(int source) const;

    int sourceOf(qint64 row) const { return m_rows[size_t(row)].source; }
    LineNumber lineOf(qint64 row) const { return LineNumber(m_rows[size_t(row)].line); }
    // The line's text; nullopt when it has to be read back from a file that no
    // longer holds it (deleted, shortened, no longer a regular file).
    std::optional<QByteArray> text(qint64 row) const;

private:
    struct Row
    {
        qint64 offset;
        qint64 line;
        qint32 length;
        qint32 source;
    };

    struct Day
    {
        qint64 firstRow = -1;
        qint64 hits = 0;
        std::optional<SourceOutcome> outcome;
    };

    QList<SearchSource> m_sources;
    QList<QByteArray> m_todaysLines;
    QList<Day> m_days;
    std::deque<Row> m_rows; // grows without moving what it holds
    // The texts handed over: of the rows from m_textsFrom on, the first rows
    // of files (the list's rows all come before them).
    QList<QByteArray> m_texts;
    qint64 m_textsFrom = -1;
    bool m_textsEnded = false;
};

// The `length` bytes at `offset` of the regular file at `path`; nullopt when
// the file cannot be opened or ends before them.
std::optional<QByteArray> readStoredLine(const QString &path, qint64 offset, qint64 length);

} // namespace History
