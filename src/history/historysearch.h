#pragma once

#include "history/linematcher.h"
#include "history/searchsource.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>
#include <optional>

// Searching every day at once: today's list and the daily files in
// "logfiles", newest day first, on a thread of its own. What it finds
// reaches the UI thread in small batches as it is found (the first line at
// once), with each day's count when the day is done, so the UI thread only
// ever appends a batch; cancel() ends a search at once.
namespace History {

struct SearchRequest
{
    QString programDir;
    // The list's day; a daily file's two-digit year is read so that no day lies after it.
    QDate today;
    // The days searched, both included; a null date leaves that end open.
    QDate from;
    QDate to;
    // The list's lines, searched first as today's; none to search only files.
    std::optional<QList<QByteArray>> todaysLines;
    // Found lines of files carry their text until this many bytes of text
    // have been handed over; later ones carry only where they lie.
    qint64 textBudget = qint64(4) << 20;
};

enum class SearchEnd
{
    Completed,
    Cancelled,
};

class HistorySearch : public QObject
{
    Q_OBJECT

public:
    explicit HistorySearch(QObject *parent = nullptr);
    // Ends a running search and waits for its thread, which stops after at
    // most one block of reading.
    ~HistorySearch() override;

    // Starts a search; one still running ends first, as with cancel().
    void start(const SearchRequest &request, const LineMatcher &matcher);
    // Ends the running search: finished(Cancelled) is emitted before this
    // returns, and nothing more of that search arrives. Nothing happens when
    // no search runs.
    void cancel();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // First: the days that will be searched, in order; `source` below indexes this list.
    void sourcesListed(const QList<History::SearchSource> &sources);
    // Lines found in one day, in file order, at most a few thousand at a time.
    void hitsFound(int source, const QList<History::SearchHit> &hits);
    // A day searched (or skipped, with a note), after its last hitsFound.
    void sourceDone(int source, const History::SourceOutcome &outcome);
    void finished(History::SearchEnd end);

private:
    friend class SearchRun;

    // Called on the UI thread with what a run posted; stale runs' posts are dropped.
    bool isCurrent(quint64 run) const { return run == m_run.load() && m_running; }
    void batchDelivered(quint64 run, int source, const QList<SearchHit> &hits);
    void runCompleted(quint64 run);

    QThread m_thread;
    QObject *m_threadContext = nullptr; // lives on m_thread; runs are queued to it
    std::atomic<quint64> m_run{0};      // the current run; a new value stops the one before
    QSemaphore m_batchSlots;            // bounds the batches posted and not yet delivered
    bool m_running = false;
};

} // namespace History

Q_DECLARE_METATYPE(History::SearchEnd)
