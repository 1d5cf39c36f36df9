/*
 * Serves the feed over a listening Unix socket. Lines enter through seed() and publishLines():
 * each batch is encoded once, kept in RecentLines for later back-fills, and queued as one piece on
 * every connection. publishStatus() and publishAlert() queue encoded events for every connection.
 * A new reader is checked, then given a hello, the back-fill and the last status before it joins
 * the list. Every connection reports its end through its ended signal, which removes it.
 */
#include "feed/server/feedserver.h"

#include "feed/protocol/encoder.h"
#include "feed/server/connection.h"
#include "feed/sockets/listeningsocket.h"
#include "feed/sockets/peercredentials.h"

#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace Feed {

namespace {

// Seeded lines are encoded in blocks of this many, so the back-fill store can
// let the oldest go a block at a time.
constexpr qsizetype SeedBlockLines = 1024;

// How long accepting rests after accept4() fails for want of descriptors or memory.
constexpr std::chrono::milliseconds AcceptPause{500};

QString newRunId()
{
    // 64 random bits in hex, padded to 16 digits: 0xabc gives "0000000000000abc".
    return QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
}

} // namespace

FeedServer::FeedServer(ServerOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_run(newRunId()),
      m_recent(m_options.backfillLines, m_options.backfillBytes)
{}

FeedServer::~FeedServer()
{
    // The notifier goes first; each connection then writes what its socket takes before it is
    // deleted.
    delete m_acceptNotifier; // before its socket is closed
    for (Connection *connection : std::as_const(m_connections)) {
        connection->flush();
        delete connection;
    }
}

void FeedServer::listen(const QString &path)
{
    // The notifier fires when the listening socket has readers waiting in its backlog, and
    // acceptClients() takes them all.
    m_socket = std::make_unique<ListeningSocket>(path, m_options.sharedWithGroup ? 0660 : 0600);
    m_acceptNotifier = new QSocketNotifier(qintptr(m_socket->descriptor()), QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &FeedServer::acceptClients);
}

bool FeedServer::isListening() const
{
    return m_socket != nullptr;
}

QString FeedServer::path() const
{
    return m_socket ? m_socket->path() : QString();
}

void FeedServer::seed(const QList<QByteArray> &lines, const QDate &day)
{
    // Numbering must still start at 1: seeding after any line was numbered is not allowed.
    Q_ASSERT(m_nextSeq == 1);
    m_day = day;
    // 2500 lines become blocks of 1024, 1024 and 452, numbered 1 to 2500, and m_seeded is 2500
    // even if the bounds keep fewer.
    for (qsizetype start = 0; start < lines.size(); start += SeedBlockLines) {
        const EncodedLines encoded = encodeLines(lines.mid(start, SeedBlockLines), m_nextSeq);
        m_recent.append(encoded, m_nextSeq);
        m_nextSeq += qint64(encoded.starts.size());
    }
    m_seeded = m_nextSeq - 1;
}

void FeedServer::publishLines(const QList<QByteArray> &lines, const QDate &day)
{
    if (lines.isEmpty())
        return;
    // The day changes before the batch is kept, so the cleared back-fill holds only the new day's
    // lines, and the day message is queued ahead of them.
    if (day != m_day)
        changeDay(day);
    const EncodedLines encoded = encodeLines(lines, m_nextSeq);
    m_recent.append(encoded, m_nextSeq);
    m_nextSeq += lines.size();
    if (m_connections.isEmpty())
        return;

    // Written at once: a reader that keeps up has room in its socket, and the
    // batches that arrive together are already one piece.
    const Piece piece = Piece::whole(encoded.bytes, lines.size());
    // Loops over a copy, because remove() edits m_connections when a connection ends.
    const QList<Connection *> connections = m_connections;
    for (Connection *connection : connections) {
        // A queue that cannot take the piece drops its reader rather than hold up the others.
        if (connection->queue().pushLines(piece, m_statusMessage))
            connection->flush();
        else
            connection->drop(QStringLiteral("It fell behind by more than its queue holds."));
    }
}

void FeedServer::changeDay(const QDate &day)
{
    // The first valid day, for example when seed() had none, is only recorded: the seeded lines
    // stay and no day message goes out.
    const bool first = !m_day.isValid();
    m_day = day;
    if (first)
        return;
    m_recent.clear();
    const QByteArray message = encodeDayChange(day);
    for (Connection *connection : std::as_const(m_connections))
        connection->queue().pushEvent(message);
}

void FeedServer::publishStatus(const Status &status)
{
    // m_hasStatus makes the first status go out even when it equals a default Status.
    if (m_hasStatus && status == m_status)
        return;
    m_hasStatus = true;
    m_status = status;
    // The encoded message is kept so that admit() can hand the latest status to each new reader.
    m_statusMessage = encodeStatus(status);
    const QList<Connection *> connections = m_connections;
    for (Connection *connection : connections) {
        connection->queue().pushStatus(m_statusMessage);
        connection->flush();
    }
}

void FeedServer::publishAlert(const Alert &alert)
{
    // Alerts are neither filtered for repeats nor kept, so a reader that connects later never sees
    // earlier ones.
    const QByteArray message = encodeAlert(alert);
    const QList<Connection *> connections = m_connections;
    for (Connection *connection : connections) {
        connection->queue().pushEvent(message);
        connection->flush();
    }
}

QList<FeedServer::ClientInfo> FeedServer::clients() const
{
    QList<ClientInfo> clients;
    for (const Connection *connection : m_connections) {
        clients.append(ClientInfo{connection->peer().pid, connection->peer().uid,
                                  connection->queue().countedBytes(), connection->queue().skippedLines()});
    }
    return clients;
}

void FeedServer::acceptClients()
{
    for (;;) {
        const int socket = ::accept4(m_socket->descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket >= 0) {
            admit(socket);
            continue;
        }
        // Interrupted calls and peers that left before being accepted are retried at once.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Out of descriptors or memory: the reader waits in the backlog, and
            // the socket stays readable, so the notifier rests rather than spin.
            m_acceptNotifier->setEnabled(false);
            // The notifier as context object keeps the lambda from running once the notifier is
            // deleted.
            QTimer::singleShot(AcceptPause, m_acceptNotifier, [this] { m_acceptNotifier->setEnabled(true); });
        }
        // EAGAIN or EWOULDBLOCK means the backlog is empty, and the notifier stays on.
        return;
    }
}

void FeedServer::admit(int socket)
{
    const auto peer = peerCredentials(socket);
    const std::optional<gid_t> readersGroup =
        m_options.sharedWithGroup ? std::optional<gid_t>(m_socket->group()) : std::nullopt;
    QString refusal;
    // A peer whose credentials cannot be read is refused as if it were another user.
    if (!peer || !isAdmitted(*peer, ::geteuid(), readersGroup))
        refusal =
            QStringLiteral("Refused a reader of user %1: it is neither this user nor in the feed's group.")
                .arg(peer ? QString::number(peer->uid) : QStringLiteral("unknown"));
    else if (m_connections.size() >= m_options.maxClients)
        refusal = QStringLiteral("Refused a reader: %1 are served already.").arg(m_options.maxClients);
    // A refused socket is closed before it becomes a Connection, so the count of clients does not
    // change.
    if (!refusal.isEmpty()) {
        ::close(socket);
        Q_EMIT clientDropped(refusal);
        return;
    }

    // The server is the Connection's parent; remove() deletes it once it ends.
    auto *connection = new Connection(socket, *peer, m_options.clientQueueBytes, m_options.idleLimit, this);
    connect(connection, &Connection::ended, this,
            [this, connection](const QString &reason) { remove(connection, reason); });
    // The hello is built from the same m_recent state as the pieces, so its first and backfill
    // describe the lines that follow it.
    connection->queue().pushEvent(encodeHello(currentHello()));
    for (const Piece &piece : m_recent.pieces())
        connection->queue().pushBackfill(piece);
    if (m_hasStatus)
        connection->queue().pushStatus(m_statusMessage);
    // Appended only after its back-fill is queued, so no published line can come ahead of the
    // back-fill.
    m_connections.append(connection);
    connection->flush();
    Q_EMIT clientCountChanged(int(m_connections.size()));
}

Hello FeedServer::currentHello() const
{
    Hello hello;
    hello.program = m_options.program;
    hello.pid = ::getpid();
    hello.run = m_run;
    hello.day = m_day;
    // Seeding 2500 lines with 1000 kept gives first = 2501 − 1000 = 1501, backfill = 1000 and
    // seeded = 2500.
    hello.first = m_recent.firstSeq();
    hello.backfill = m_recent.count();
    hello.seeded = m_seeded;
    hello.directory = m_options.directory;
    return hello;
}

void FeedServer::remove(Connection *connection, const QString &reason)
{
    m_connections.removeOne(connection);
    // Deleted later, since remove() runs from the connection's own ended signal.
    connection->deleteLater();
    // An empty reason stands for an ordinary end and is not reported.
    if (!reason.isEmpty())
        Q_EMIT clientDropped(reason);
    Q_EMIT clientCountChanged(int(m_connections.size()));
}

} // namespace Feed
