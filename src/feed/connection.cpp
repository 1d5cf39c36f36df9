/*
 * Serves one feed reader over a non-blocking Unix socket. write() drains the ClientQueue with
 * sendmsg over gathered vectors, at most TurnBytes per call, and arms the write notifier only
 * while data remains. A single-shot idle timer runs while the socket takes nothing. readIncoming()
 * accepts only hello lines, up to HelloLimit bytes in all. Every way out goes through end(), which
 * closes the socket, sets it to -1 so that hasEnded() is true, and emits ended().
 */
#include "feed/connection.h"

#include "common/regularfile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Feed {

namespace {

// The largest number of queue entries gather() fills for one sendmsg call.
constexpr int MaxVectors = 64;
// One turn of the event loop writes at most this much to one reader, so a
// long back-fill does not hold up reception on the same thread.
constexpr qsizetype TurnBytes = 1 << 20;

// A reader that closed its end counts as leaving, so these errors give an empty reason instead of
// an error text.
bool readerWentAway(int error)
{
    return error == EPIPE || error == ECONNRESET;
}

// Example: an idle limit of 1500 ms gives "It read nothing for 1.5 s."
QString idleReason(std::chrono::milliseconds idleLimit)
{
    return QStringLiteral("It read nothing for %1 s.").arg(double(idleLimit.count()) / 1000);
}

} // namespace

Connection::Connection(int socket, PeerCredentials peer, qsizetype queueBytes,
                       std::chrono::milliseconds idleLimit, QObject *parent)
    : QObject(parent), m_socket(socket), m_peer(std::move(peer)), m_queue(queueBytes),
      m_readNotifier(new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this)),
      m_writeNotifier(new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, this))
{
    // The write notifier stays off until the socket refuses data; a writable socket would
    // otherwise wake the loop on every turn.
    m_writeNotifier->setEnabled(false);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleLimit);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &Connection::readIncoming);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &Connection::write);
    connect(&m_idleTimer, &QTimer::timeout, this, [this, idleLimit] { drop(idleReason(idleLimit)); });
}

Connection::~Connection()
{
    // After end() the socket is already closed and holds -1, so it must not be closed a second
    // time.
    if (!hasEnded()) {
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        ::close(m_socket);
    }
}

void Connection::flush()
{
    // An armed write notifier means the socket was full, and write() will run by itself once the
    // socket has room.
    if (!hasEnded() && !m_writeNotifier->isEnabled())
        write();
}

void Connection::write()
{
    if (hasEnded())
        return;
    qsizetype written = 0;
    bool full = false;
    while (!m_queue.isEmpty() && written < TurnBytes) {
        iovec vectors[MaxVectors];
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = size_t(m_queue.gather(vectors, MaxVectors));
        // MSG_NOSIGNAL keeps a vanished reader from raising SIGPIPE; the failure comes back as
        // EPIPE instead.
        const ssize_t sent = ::sendmsg(m_socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            // A partial send is fine: consume() moves forward inside the front entry, and the next
            // gather() starts after the bytes already written.
            m_queue.consume(sent);
            written += sent;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            full = true;
            break;
        } else if (errno != EINTR) {
            end(readerWentAway(errno) ? QString() : Util::systemErrorText(errno));
            return;
        }
    }

    if (m_queue.isEmpty()) {
        m_writeNotifier->setEnabled(false);
        m_idleTimer.stop();
        return;
    }
    // Data remains because the socket was full or this turn's TurnBytes share was used up; in both
    // cases the notifier resumes writing.
    m_writeNotifier->setEnabled(true);
    // A full socket that took nothing this call leaves a running timer alone, so the limit keeps
    // counting from the last byte taken instead of restarting on every wake-up.
    if (!full)
        m_idleTimer.stop(); // only this turn's share was written
    else if (written > 0 || !m_idleTimer.isActive())
        m_idleTimer.start(); // the idle limit counts from the last byte taken
}

void Connection::drop(const QString &reason)
{
    Q_ASSERT(!reason.isEmpty());
    end(reason);
}

void Connection::readIncoming()
{
    if (hasEnded())
        return;
    // One byte more than HelloLimit lets a single recv show that the reader sent too much.
    char buffer[HelloLimit + 1];
    const ssize_t count = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            end(readerWentAway(errno) ? QString() : Util::systemErrorText(errno));
        return;
    }
    if (count == 0) {
        // The reader closed its side; it may still read (socat -u, shutdown()).
        m_readNotifier->setEnabled(false);
        // A last hello without a line feed is still accepted; any other leftover gets the reader
        // dropped.
        if (!m_incoming.isEmpty() && !acceptsIncomingLine(m_incoming)) {
            drop(QStringLiteral("It sent something that is not a hello."));
            return;
        }
        // A zero-timeout poll checks whether the write side is gone as well: POLLHUP or POLLERR
        // ends the connection quietly, and otherwise it stays open for writing.
        pollfd status{m_socket, POLLOUT, 0};
        if (::poll(&status, 1, 0) == 1 && (status.revents & (POLLHUP | POLLERR)))
            end(QString());
        return;
    }

    m_incomingTotal += count;
    // The total covers every byte received over the connection's life, so several short hellos
    // together still cannot exceed 256 bytes.
    if (m_incomingTotal > HelloLimit) {
        drop(QStringLiteral("It sent more than a hello."));
        return;
    }
    m_incoming.append(buffer, count);
    // Each complete line is checked and removed; an unfinished tail stays in m_incoming for the
    // next read.
    for (qsizetype lineEnd; (lineEnd = m_incoming.indexOf('\n')) >= 0;) {
        if (!acceptsIncomingLine(QByteArrayView(m_incoming).first(lineEnd))) {
            drop(QStringLiteral("It sent something that is not a hello."));
            return;
        }
        m_incoming.remove(0, lineEnd + 1);
    }
}

bool Connection::acceptsIncomingLine(QByteArrayView line) const
{
    // Invalid JSON gives a null document, which is not an object, so the line is refused.
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    return document.isObject() &&
           document.object().value(QLatin1StringView("type")) == QLatin1StringView("hello");
}

void Connection::end(const QString &reason)
{
    if (hasEnded())
        return;
    // The notifiers are turned off before close(), so that no activation arrives for a descriptor
    // number the system may hand out again.
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    m_idleTimer.stop();
    ::close(m_socket);
    m_socket = -1;
    // Emitted only after the socket is closed and hasEnded() is true, so a receiver already sees
    // the final state.
    Q_EMIT ended(reason);
}

} // namespace Feed
