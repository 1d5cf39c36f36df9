#pragma once

#include "history/linenumber.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// What a search of earlier days looks through and what it hands back: the
// days (today's list and the daily files), the lines found in them, and how
// each day went.
namespace History {

struct SearchSource
{
    enum class Kind
    {
        TodaysList, // the lines in the window's list, as they were when the search began
        DayFile,    // a daily file in "logfiles"
    };

    Kind kind = Kind::DayFile;
    QDate date;
    QString path; // empty for the list
};

struct SearchHit
{
    LineNumber line;
    // Where the line's text lies in the file (for the list: 0 and its size).
    qint64 offset = 0;
    qint64 length = 0;
    // The line; none when the search's text budget was spent (it is then read
    // back from the file when wanted) and for the list's lines (the list has them).
    std::optional<QByteArray> text;
};

struct SourceOutcome
{
    qint64 hits = 0;
    qint64 linesSearched = 0;
    // False when the day could not be searched to its end (not a regular
    // file, gone, unreadable); `note` then says why.
    bool complete = true;
    // For the user: why a day was skipped or not searched to its end, or
    // what was searched only in part; empty when there is nothing to say.
    QString note;
};

// The days in "logfiles" from `from` to `to` (a null date leaves that end
// open) whose files are named as the program names them, newest first, with
// today's list before them when `withList` (and today lies in the range).
// FIFOs and other special files named like a day are listed too: the search
// skips them with a note. A missing directory lists no files.
QList<SearchSource> listSearchSources(const QString &programDir, const QDate &today, const QDate &from,
                                      const QDate &to, bool withList);

} // namespace History

Q_DECLARE_METATYPE(History::SearchSource)
Q_DECLARE_METATYPE(History::SearchHit)
Q_DECLARE_METATYPE(History::SourceOutcome)
