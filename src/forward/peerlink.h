#pragma once

#include "forward/resolution.h"
#include "forward/selfforward.h"
#include "forward/target.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <sys/socket.h>

// The forwarding thread's connection to the central receiver: resolving the
// host, a UDP socket or a TCP connection, and sending messages from the front
// of a queue. Every wait is a poll that also watches the thread's wake-up
// descriptor, so stopping is never held up by the network, nor by a name
// server (see Resolution).
namespace Forward {

class PeerLink
{
public:
    using Clock = std::chrono::steady_clock;

    // `wakeDescriptor` is an eventfd written whenever there is news (new
    // messages, or `stopping` set). Addresses that lead to one of
    // `ownEndpoints` are never sent to.
    PeerLink(ForwardTarget target, QList<ListeningEndpoint> ownEndpoints, int wakeDescriptor,
             const std::atomic<bool> &stopping, std::chrono::milliseconds stallLimit);
    ~PeerLink();

    PeerLink(const PeerLink &) = delete;
    PeerLink &operator=(const PeerLink &) = delete;

    struct OpenFailure
    {
        QString reason;
        bool leadsToItself = false; // the host is Corvane itself
    };
    // Resolves the host and, for TCP, connects. Why not, or nothing on
    // success (and when stopping).
    std::optional<OpenFailure> open();
    bool isOpen() const { return m_descriptor >= 0; }
    void close();

    struct SendResult
    {
        size_t sent = 0;                // messages from the front that went out whole
        std::optional<QString> failure; // set when the link broke (it is then closed)
    };
    // Sends messages from the front of `messages` (not necessarily all).
    SendResult send(const std::deque<QByteArray> &messages);

    enum class Wake
    {
        News,     // the wake-up descriptor fired
        TimedOut, // the deadline passed
        Stopping,
        HungUp, // the TCP peer closed the connection
    };
    // Waits for news until `deadline` (none: without end), and notices a TCP
    // peer that goes away meanwhile (the link is then closed).
    Wake waitIdle(std::optional<Clock::time_point> deadline);

private:
    enum class Ready
    {
        Yes,
        TimedOut,
        Stopping,
    };
    // Waits for `events` on `descriptor` until `deadline` (none: without end).
    Ready waitReady(int descriptor, short events, std::optional<Clock::time_point> deadline);
    std::optional<QString> connectTcp(const SocketAddress &address);
    SendResult sendTcp(const std::deque<QByteArray> &messages);
    SendResult sendUdp(const std::deque<QByteArray> &messages);
    SendResult broken(size_t sent, const QString &reason);
    bool drainPeer();
    void drainWake() const;

    ForwardTarget m_target;
    QList<ListeningEndpoint> m_ownEndpoints;
    int m_wakeDescriptor;
    const std::atomic<bool> &m_stopping;
    std::chrono::milliseconds m_stallLimit;
    int m_descriptor = -1;
    SocketAddress m_udpAddress;
};

} // namespace Forward
