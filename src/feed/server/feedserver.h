#pragma once

#include "feed/protocol/messages.h"
#include "feed/server/recentlines.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

// The live feed of a running Corvane: a read-only stream of its lines, status
// and alerts on a Unix socket, for a window attached to the service or any
// other tool (the protocol is JSON Lines, see messages.h and the README).
//
// Everything runs on the thread that receives the lines, and nothing there
// ever waits for a reader: each batch of lines is encoded once, and the same
// block is queued for every reader and written at once without blocking; what
// a socket does not take follows when it has room. A reader that falls behind
// skips lines (its queue is bounded), one that reads nothing for a while is
// dropped, and what a reader sends can only get it dropped. Only the user the
// server runs as and, where the feed is shared with a group, that group's
// members are served.
namespace Feed {

class Connection;
class ListeningSocket;

struct ServerOptions
{
    QString program;   // for the hello: "Corvane 1.5"
    QString directory; // for the hello: the program directory, whose "logfiles" readers may open
    // Mode 0660 and members of the socket's group admitted (the service);
    // otherwise mode 0600 and the user alone.
    bool sharedWithGroup = false;
    qsizetype clientQueueBytes = qsizetype(16) << 20;
    std::chrono::milliseconds idleLimit{30'000};
    qsizetype backfillLines = 100'000;
    qsizetype backfillBytes = qsizetype(64) << 20;
    int maxClients = 32;
};

class FeedServer : public QObject
{
    Q_OBJECT

public:
    explicit FeedServer(ServerOptions options, QObject *parent = nullptr);
    // Writes what the readers' sockets take at once, closes them, and removes
    // the socket file (unless another run has replaced it).
    ~FeedServer() override;

    // Serves the feed at `path`. Throws Util::Error with the reason, for
    // example when another run serves it there.
    void listen(const QString &path);
    bool isListening() const;
    QString path() const;

    // The lines already in the daily file of `day` when the run starts,
    // oldest first, numbered from 1: readLastLines(path, backfillLines,
    // backfillBytes). Call before the first publishLines().
    void seed(const QList<QByteArray> &lines, const QDate &day);
    // Lines as they were written to the daily file of `day`, in order, a
    // batch as it arrived (each batch is one piece for every reader). They are
    // numbered on from the last; a new day starts a new back-fill.
    void publishLines(const QList<QByteArray> &lines, const QDate &day);
    // Sent only when it differs from the status before.
    void publishStatus(const Status &status);
    void publishAlert(const Alert &alert);

    // The seq the next line gets.
    qint64 nextSeq() const { return m_nextSeq; }

    struct ClientInfo
    {
        pid_t pid = 0;
        uid_t uid = 0;
        qsizetype queuedBytes = 0; // as counted against its bound
        qint64 skippedLines = 0;
    };
    QList<ClientInfo> clients() const;

Q_SIGNALS:
    void clientCountChanged(int count);
    // A reader was refused or dropped, and why ("It sent more than a hello.").
    void clientDropped(const QString &reason);

private:
    void acceptClients();
    void admit(int socket);
    Hello currentHello() const;
    void changeDay(const QDate &day);
    void remove(Connection *connection, const QString &reason);

    ServerOptions m_options;
    QString m_run;
    std::unique_ptr<ListeningSocket> m_socket;
    QSocketNotifier *m_acceptNotifier = nullptr;
    QList<Connection *> m_connections;
    RecentLines m_recent;
    QDate m_day;
    qint64 m_nextSeq = 1;
    qint64 m_seeded = 0;
    bool m_hasStatus = false;
    Status m_status;
    QByteArray m_statusMessage;
};

} // namespace Feed
