#pragma once

#include "feed/piece.h"

#include <deque>
#include <sys/uio.h>

// What waits to be written to one client, in order, bounded in bytes. The
// pieces are shared with the other clients and the back-fill store, so
// queueing a batch of lines costs a reference, not a copy.
//
// A client that falls behind does not slow the server and does not make its
// queue grow: when a batch of lines would take the queue past its bound, the
// lines still waiting are dropped (the line being written is finished first),
// the client is told how many with a "skipped" message, the current status
// follows (status messages are dropped with the lines), and the client goes on
// with the newest lines. Hello, day changes and alerts are never dropped.
namespace Feed {

class ClientQueue
{
public:
    enum class Kind
    {
        Lines,
        Status,
        Skipped,
        Event, // hello, day change, alert: kept when lines are dropped
    };

    explicit ClientQueue(qsizetype limitBytes);

    // Back-filled lines: not counted against the bound, since the back-fill
    // store holds them anyway; dropped like any lines when the client falls behind.
    void pushBackfill(Piece piece);
    void pushStatus(const QByteArray &status);
    void pushEvent(const QByteArray &message);
    // Queues a batch of lines, skipping what waits when the bound is reached
    // (`status`, the current status message or empty, then follows the
    // "skipped" message). False when even the messages that are never
    // dropped overflow the bound: the client cannot be served.
    bool pushLines(Piece piece, const QByteArray &status);

    bool isEmpty() const { return m_entries.empty(); }
    // Bytes counted against the bound, each message block with an overhead.
    qsizetype countedBytes() const { return m_countedBytes; }
    // Lines skipped over the client's life.
    qint64 skippedLines() const { return m_skippedLines; }

    // Up to `max` stretches from the front, for one write; their number.
    int gather(iovec *vectors, int max) const;
    // `bytes` from the front were written.
    void consume(qsizetype bytes);

    // Counted for each queued block beside its bytes.
    static constexpr qsizetype EntryOverhead = 64;

private:
    struct Entry
    {
        Piece piece;
        Kind kind;
        bool counted;
        qint64 skipped = 0; // Kind::Skipped: the count it reports
    };

    void push(Entry entry);
    qint64 dropBehind(bool *statusDropped);
    qint64 cutFrontAfterCurrentMessage();
    void pushSkipped(qint64 count);
    qsizetype cost(const Entry &entry) const;
    bool fits(qsizetype bytes) const { return m_countedBytes + bytes <= m_limitBytes; }

    qsizetype m_limitBytes;
    std::deque<Entry> m_entries;
    qsizetype m_frontWritten = 0;
    qsizetype m_countedBytes = 0;
    qint64 m_skippedLines = 0;
};

} // namespace Feed
