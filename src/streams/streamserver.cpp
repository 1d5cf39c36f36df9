#include "streams/streamserver.h"

#include "streams/tlscontext.h"
#include "syslog/message.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Streams {

namespace {

using namespace std::chrono_literals;

// One read's worth; also what one connection may read in one turn, so a flood
// on one connection leaves the others their turn.
constexpr qsizetype ReadBytes = 64 * 1024;
// What the thread keeps while the inlet's share is full, before it stops
// reading: about a turn's reading, so that the blocks it hands on stay small
// enough to be made again from memory just freed.
constexpr qsizetype PendingLimitBytes = ReadBytes;
// What a kept frame costs beyond its bytes, as the hand-over counts it.
constexpr qsizetype BytesPerFrameBeyondText = Syslog::HandOver::BytesPerDatagramBeyondText;
// How soon the inlet is tried again while it is full.
constexpr int RetryMs = 2;
constexpr auto SweepInterval = 1s;
// While the system has no descriptor left, accepting waits this long.
constexpr auto AcceptPause = 500ms;
// Connections accepted from one listening socket in one turn.
constexpr int AcceptsPerTurn = 64;
// What stopping reads at most from each connection: more than the system
// holds for one, and for all of them together no more than the read-ahead of
// a family of UDP sockets.
constexpr qsizetype DrainBytes = 256 * 1024;

QByteArray peerAddressOf(const sockaddr_storage &address)
{
    return Syslog::formatSenderAddress(reinterpret_cast<const sockaddr *>(&address));
}

} // namespace

StreamServer::StreamServer(std::vector<ListeningSocket> sockets, std::shared_ptr<const TlsContext> tls,
                           Syslog::DatagramInlet inlet, StreamLimits limits,
                           std::function<void()> countsChanged)
    : m_sockets(std::move(sockets)), m_tls(std::move(tls)), m_inlet(inlet), m_limits(limits),
      m_countsChanged(std::move(countsChanged)), m_stopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_readBuffer(size_t(ReadBytes))
{
    m_pending.reserve(size_t(ReadBytes));
    m_thread = std::thread([this] { run(); });
}

StreamServer::~StreamServer()
{
    stop();
    ::close(m_stopEvent);
}

void StreamServer::stop()
{
    if (!m_thread.joinable())
        return;
    const quint64 one = 1;
    if (::write(m_stopEvent, &one, sizeof one) != sizeof one)
        qFatal("the stream listener's thread cannot be told to stop");
    m_thread.join();
}

StreamCounts StreamServer::counts() const
{
    const std::lock_guard lock(m_publishedMutex);
    return m_published;
}

void StreamServer::run()
{
    Clock::time_point nextSweep = Clock::now() + SweepInterval;
    for (;;) {
        const bool mayRead = m_pendingBytes < PendingLimitBytes;
        if (!waitForEvents(mayRead, nextSweep))
            break;
        const Clock::time_point now = Clock::now();
        serveReady(mayRead, now);
        for (size_t i = 1; i < m_firstConnection; ++i) {
            if (m_watched[i].revents)
                acceptFrom(m_sockets[i - 1], now);
        }
        deliverPending();
        if (now >= nextSweep) {
            sweep(now);
            nextSweep = now + SweepInterval;
        }
        publishCounts();
    }
    drainAtStop();
    publishCounts();
}

// False once stopping was asked for.
bool StreamServer::waitForEvents(bool mayRead, Clock::time_point nextSweep)
{
    const Clock::time_point now = Clock::now();
    if (m_acceptPaused && now >= m_acceptAgain)
        m_acceptPaused = false;
    m_watched.clear();
    m_watched.push_back({m_stopEvent, POLLIN, 0});
    for (const ListeningSocket &socket : m_sockets)
        m_watched.push_back({socket.descriptor(), short(m_acceptPaused ? 0 : POLLIN), 0});
    m_firstConnection = m_watched.size();
    bool readyWithoutPoll = false;
    for (const std::unique_ptr<Connection> &connection : m_connections) {
        // A connection not read now is left out of the wait altogether: one
        // that hung up would otherwise end every wait at once.
        const short events = connection->events(mayRead);
        m_watched.push_back({events ? connection->descriptor() : -1, events, 0});
        readyWithoutPoll = readyWithoutPoll || (mayRead && connection->hasBuffered());
    }
    Clock::time_point until = nextSweep;
    if (m_acceptPaused)
        until = std::min(until, m_acceptAgain);
    int timeoutMs = int(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
    if (!m_pending.empty())
        timeoutMs = RetryMs;
    if (readyWithoutPoll)
        timeoutMs = 0;
    const int ready = ::poll(m_watched.data(), nfds_t(m_watched.size()), std::max(timeoutMs, 0));
    if (ready < 0) {
        for (pollfd &watched : m_watched)
            watched.revents = 0;
        return true; // interrupted: the next turn waits again
    }
    return m_watched.front().revents == 0;
}

void StreamServer::acceptFrom(const ListeningSocket &socket, Clock::time_point now)
{
    for (int accepted = 0; accepted < AcceptsPerTurn; ++accepted) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int descriptor = ::accept4(socket.descriptor(), reinterpret_cast<sockaddr *>(&address), &length,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays in the backlog, and the socket readable:
                // without a pause this thread would spin on it.
                m_acceptPaused = true;
                m_acceptAgain = now + AcceptPause;
            }
            return;
        }
        if (int(m_connections.size()) >= m_limits.maxConnections) {
            ::close(descriptor);
            ++m_counts.refusedConnections;
            continue;
        }
        const TlsContext *tls = socket.transport() == Transport::Tls ? m_tls.get() : nullptr;
        m_connections.push_back(std::make_unique<Connection>(descriptor, peerAddressOf(address), tls, now));
    }
}

// The connections polled this turn are the first ones of m_connections, in
// the order of m_watched; those accepted since come after them. Each turn
// starts with the next connection, so that when the kept frames reach their
// limit before every ready connection was read, the same ones are not always
// left for later.
void StreamServer::serveReady(bool mayRead, Clock::time_point now)
{
    const size_t polled = m_watched.size() - m_firstConnection;
    for (size_t turn = 0; turn < polled; ++turn) {
        const size_t i = (m_firstServed + turn) % polled;
        std::unique_ptr<Connection> &connection = m_connections[i];
        const bool ready =
            m_watched[m_firstConnection + i].revents != 0 || (mayRead && connection->hasBuffered());
        if (!ready || (m_pendingBytes >= PendingLimitBytes && !connection->handshaking()))
            continue;
        const QByteArray &peer = connection->peerAddress();
        const Connection::Status status = connection->serve(
            m_readBuffer.data(), ReadBytes, ReadBytes, [&](QByteArrayView frame) { takeFrame(frame, peer); },
            now);
        if (status == Connection::Status::Failed) {
            ++m_counts.tlsFailures;
            m_counts.lastTlsFailure =
                QString::fromLatin1(peer) + QStringLiteral(": ") + connection->failure();
        }
        if (status != Connection::Status::Open)
            close(connection);
        else
            connection->addNewCounts(m_counts);
    }
    m_firstServed = polled > 0 ? (m_firstServed + 1) % polled : 0;
    std::erase(m_connections, nullptr);
}

void StreamServer::sweep(Clock::time_point now)
{
    for (std::unique_ptr<Connection> &connection : m_connections) {
        if (connection->handshaking() && now - connection->since() >= m_limits.handshakeTimeout) {
            ++m_counts.tlsFailures;
            m_counts.lastTlsFailure =
                QString::fromLatin1(connection->peerAddress()) +
                QStringLiteral(": no handshake within %1 s")
                    .arg(std::chrono::duration<double>(m_limits.handshakeTimeout).count());
            close(connection);
        } else if (now - connection->lastActivity() >= m_limits.idleTimeout &&
                   !connection->hasUnreadBytes()) {
            ++m_counts.idleClosed;
            close(connection);
        }
    }
    std::erase(m_connections, nullptr);
}

// Connections still waiting to be accepted are taken too: their clients
// believe what they sent delivered.
void StreamServer::drainAtStop()
{
    const Clock::time_point now = Clock::now();
    for (const ListeningSocket &socket : m_sockets)
        acceptFrom(socket, now);
    for (std::unique_ptr<Connection> &connection : m_connections) {
        if (!connection->handshaking()) {
            const QByteArray &peer = connection->peerAddress();
            connection->serve(
                m_readBuffer.data(), ReadBytes, DrainBytes,
                [&](QByteArrayView frame) { takeFrame(frame, peer); }, now);
        }
        close(connection);
    }
    m_connections.clear();
    m_counts.openConnections = 0;
    m_inlet.deliverLast(m_pending);
    m_pendingBytes = 0;
    m_inlet.wake();
}

// Hands on the frame the stream cut off and closes the connection; its entry
// is left empty for the caller to erase.
void StreamServer::close(std::unique_ptr<Connection> &connection)
{
    const QByteArray peer = connection->peerAddress();
    connection->finish([&](QByteArrayView frame) { takeFrame(frame, peer); });
    connection->addNewCounts(m_counts);
    connection.reset();
}

void StreamServer::takeFrame(QByteArrayView frame, const QByteArray &peerAddress)
{
    m_pending.append(frame, peerAddress);
    m_pendingBytes += frame.size() + BytesPerFrameBeyondText;
}

void StreamServer::deliverPending()
{
    if (m_pending.empty() || !m_inlet.tryDeliver(m_pending))
        return;
    m_pendingBytes = 0;
    m_inlet.wake();
    // The block in its place may be new: a turn's reading then fits it without
    // growing it step by step, each step a copy.
    m_pending.reserve(size_t(ReadBytes));
}

void StreamServer::publishCounts()
{
    m_counts.openConnections = int(m_connections.size());
    {
        const std::lock_guard lock(m_publishedMutex);
        if (m_published == m_counts)
            return;
        m_published = m_counts;
    }
    if (m_countsChanged)
        m_countsChanged();
}

} // namespace Streams
