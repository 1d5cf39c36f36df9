#pragma once

#include "feed/clientqueue.h"
#include "feed/peercredentials.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

class QSocketNotifier;

// One reader of the feed, on the server's side: its socket, what waits to be
// written to it, and what it may send. Writing never waits: what the socket
// does not take stays queued until the socket has room again. A reader that
// takes nothing for the idle limit while messages wait is dropped, and so is
// one that sends anything but one short hello.
namespace Feed {

class Connection : public QObject
{
    Q_OBJECT

public:
    // Takes over `socket`, a connected non-blocking Unix stream socket.
    Connection(int socket, PeerCredentials peer, qsizetype queueBytes, std::chrono::milliseconds idleLimit,
               QObject *parent = nullptr);
    ~Connection() override;

    const PeerCredentials &peer() const { return m_peer; }
    ClientQueue &queue() { return m_queue; }
    const ClientQueue &queue() const { return m_queue; }
    bool hasEnded() const { return m_socket < 0; }

    // Writes what the socket takes now; the rest follows as it makes room.
    // Nothing to do while the connection already waits for room.
    void flush();
    // Closes the connection and tells why (ended()).
    void drop(const QString &reason);

    // All a reader may send: one JSON object of "type" "hello" on a line
    // ({"type":"hello","client":"my-tool"}), at most this many bytes in all.
    static constexpr qsizetype HelloLimit = 256;

Q_SIGNALS:
    // The connection is closed: the reader went away (`reason` empty) or was
    // dropped for `reason`. Emitted once.
    void ended(const QString &reason);

private:
    void write();
    void readIncoming();
    bool acceptsIncomingLine(QByteArrayView line) const;
    void writeSoon();
    void end(const QString &reason);

    int m_socket;
    PeerCredentials m_peer;
    ClientQueue m_queue;
    QSocketNotifier *m_readNotifier;
    QSocketNotifier *m_writeNotifier;
    // Runs while messages wait for a socket that takes nothing.
    QTimer m_idleTimer;
    QByteArray m_incoming;
    qsizetype m_incomingTotal = 0;
};

} // namespace Feed
