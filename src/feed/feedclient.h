#pragma once

#include "feed/decoder.h"
#include "feed/messages.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

class QSocketNotifier;

// A window's end of the live feed: connects to a running Corvane's socket,
// turns each message back into values (each line's text into its exact
// bytes), and when the server goes away, connects again every few seconds.
// Back on the same run, it passes over the back-filled lines it already
// delivered and tells how many it missed; back on a new run of the same day,
// it passes over the lines that run read from the daily file, which the
// window got from the run before.
namespace Feed {

class FeedClient : public QObject
{
    Q_OBJECT

public:
    explicit FeedClient(QString path, std::chrono::milliseconds retryInterval = std::chrono::seconds(3),
                        QObject *parent = nullptr);
    ~FeedClient() override;

    const QString &path() const { return m_path; }

    // Connects now, and again after the retry interval whenever the feed is
    // not there or goes away, until stop().
    void start();
    void stop();
    bool isAttached() const { return m_attached; }

    // Longest message accepted; a line's message is a few kilobytes at most.
    static constexpr qsizetype MessageLimit = qsizetype(1) << 20;

Q_SIGNALS:
    // A feed answered. `missed`: lines of this server's run that were never
    // delivered here since the client was last attached (0 the first time).
    void attached(const Feed::Hello &hello, qint64 missed);
    // Consecutive lines, numbered from `firstSeq`, in order.
    void linesReceived(const QList<QByteArray> &lines, qint64 firstSeq);
    void statusReceived(const Feed::Status &status);
    void alertReceived(const Feed::Alert &alert);
    // The lines that follow belong to the daily file of `day`.
    void dayChanged(const QDate &day);
    // The server passed over `count` lines because this client fell behind.
    void linesSkipped(qint64 count);
    // The attached feed went away (the service stopped, say), for `reason`;
    // the client tries again.
    void detached(const QString &reason);

private:
    void tryConnect();
    void readAvailable();
    bool handleMessages();
    void handle(Message message);
    void attach(const Hello &hello);
    void handleLine(Line line);
    bool deliverLines();
    void lose(const QString &reason);
    void closeSocket();

    QString m_path;
    QTimer m_retryTimer;
    int m_socket = -1;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_incoming;
    bool m_attached = false;
    // Changes whenever the connection is closed, so a receiver of a signal
    // that stops the client is noticed by the loop that emitted it.
    quint64 m_generation = 0;

    // Lines read but not yet delivered; consecutive.
    QList<QByteArray> m_batch;
    qint64 m_batchFirstSeq = 0;

    // What carries over from one connection to the next.
    QString m_run;
    QDate m_day;
    qint64 m_nextSeq = 0;     // after the last line delivered or skipped; 0 before any hello
    qint64 m_deliverFrom = 0; // lines below this seq were delivered before
};

// Connects to `path` and waits at most `timeout` for a feed's hello, for the
// choice between attaching and serving. Nothing when no feed answers there.
std::optional<Hello> probeFeed(const QString &path, std::chrono::milliseconds timeout);

} // namespace Feed
