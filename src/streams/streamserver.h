#pragma once

#include "streams/connection.h"
#include "streams/listeningsocket.h"
#include "streams/streamcounts.h"
#include "streams/streamlimits.h"
#include "syslog/sockets/inlet.h"
#include "syslog/sockets/receivedblock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

// The stream listener's thread: it accepts connections on the listening
// sockets, takes at most StreamLimits::maxConnections at a time (one more is
// closed at once and counted), reads every connection without waiting, a
// bounded amount per turn, and hands the frames on through the listener's
// inlet, each as a datagram from the connection's client, in each
// connection's order. While the inlet's share is full it keeps what it has
// read (about one turn's reading) and reads no more, so TCP holds the senders
// back and nothing is lost. Once a second it closes connections idle for too
// long and TLS handshakes not done in time.
// Stopping reads what the open connections have already delivered to this
// system, hands it on with the frames they cut off, and closes them.
namespace Streams {

class TlsContext;

class StreamServer
{
public:
    // Starts the thread at once. `countsChanged` is called on this thread
    // whenever counts() has changed; it must not wait.
    StreamServer(std::vector<ListeningSocket> sockets, std::shared_ptr<const TlsContext> tls,
                 Syslog::DatagramInlet inlet, StreamLimits limits, std::function<void()> countsChanged);
    // Stops and joins the thread (see stop()).
    ~StreamServer();

    StreamServer(const StreamServer &) = delete;
    StreamServer &operator=(const StreamServer &) = delete;

    // Has the thread drain the connections, hand on what they had and end;
    // returns once it has ended. Doing it again does nothing.
    void stop();

    StreamCounts counts() const;

private:
    using Clock = Connection::Clock;

    void run();
    bool waitForEvents(bool mayRead, Clock::time_point nextSweep);
    void acceptFrom(const ListeningSocket &socket, Clock::time_point now);
    void serveReady(bool mayRead, Clock::time_point now);
    void sweep(Clock::time_point now);
    void drainAtStop();
    void close(std::unique_ptr<Connection> &connection);
    void takeFrame(QByteArrayView frame, const QByteArray &peerAddress);
    void deliverPending();
    void publishCounts();

    std::vector<ListeningSocket> m_sockets;
    std::shared_ptr<const TlsContext> m_tls;
    Syslog::DatagramInlet m_inlet;
    StreamLimits m_limits;
    std::function<void()> m_countsChanged;
    int m_stopEvent;

    // The thread's own.
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<pollfd> m_watched; // the stop event, the listening sockets, then the connections
    size_t m_firstConnection = 0;  // in m_watched
    size_t m_firstServed = 0;      // the connection served first in the next turn
    bool m_acceptPaused = false;
    Clock::time_point m_acceptAgain;
    std::vector<char> m_readBuffer;
    Syslog::ReceivedBlock m_pending;
    qsizetype m_pendingBytes = 0;
    StreamCounts m_counts;

    mutable std::mutex m_publishedMutex;
    StreamCounts m_published;

    std::thread m_thread;
};

} // namespace Streams
