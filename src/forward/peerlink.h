#pragma once

#include "forward/outgoing.h"
#include "forward/resolution.h"
#include "forward/selfforward.h"
#include "forward/settings.h"
#include "forward/target.h"
#include "forward/tls/tlscontext.h"
#include "forward/tls/tlssession.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sys/socket.h>

// The forwarding thread's connection to the central receiver: resolving the
// host, a UDP socket, a TCP connection or TLS on one, and sending messages
// from the front of a queue, framed for the stream. Every wait is a poll that
// also watches the thread's wake-up descriptor, so stopping is never held up by
// the network, a TLS handshake or a name server (see Resolution).
namespace Forward {

struct LinkSettings
{
    Framing framing = Framing::OctetCounted;
    QString caFile; // TLS: the authorities to trust; empty: the system's
    std::chrono::milliseconds stallLimit{20'000};
    QList<ListeningEndpoint> ownEndpoints;
};

class PeerLink
{
public:
    using Clock = std::chrono::steady_clock;

    // `wakeDescriptor` is an eventfd written whenever there is news (new
    // messages, or `stopping` set). Addresses that lead to one of
    // `settings.ownEndpoints` are never sent to.
    PeerLink(ForwardTarget target, LinkSettings settings, int wakeDescriptor,
             const std::atomic<bool> &stopping);
    ~PeerLink();

    PeerLink(const PeerLink &) = delete;
    PeerLink &operator=(const PeerLink &) = delete;

    // Called on the thread whenever news comes while the link waits for the
    // network (connecting, a handshake, a receiver that takes nothing now), so
    // the queue can be looked after meanwhile.
    void setNewsWhileWaiting(std::function<void()> handler);

    struct OpenFailure
    {
        QString reason;
        bool leadsToItself = false; // the host is Corvane itself
    };
    // Resolves the host and, for TCP and TLS, connects (and for TLS shakes
    // hands). Why not, or nothing on success (and when stopping).
    std::optional<OpenFailure> open();
    bool isOpen() const { return m_descriptor >= 0; }
    void close();

    struct SendResult
    {
        size_t sent = 0;                // messages from the front that went out whole
        std::optional<QString> failure; // set when the link broke (it is then closed)
    };
    // Sends messages from the front of `messages` (not necessarily all).
    SendResult send(const std::deque<Outgoing> &messages);

    enum class Wake
    {
        News,     // the wake-up descriptor fired
        TimedOut, // the deadline passed
        Stopping,
        HungUp, // the stream's receiver closed the connection
    };
    // Waits for news until `deadline` (none: without end), and notices a
    // stream's receiver that goes away meanwhile (the link is then closed).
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
    std::optional<QString> shakeHands();
    SendResult sendStream(const std::deque<Outgoing> &messages);
    SendResult sendUdp(const std::deque<Outgoing> &messages);
    SendResult broken(size_t sent, const QString &reason);
    bool drainPeer();
    void drainWake() const;

    ForwardTarget m_target;
    LinkSettings m_settings;
    int m_wakeDescriptor;
    const std::atomic<bool> &m_stopping;
    std::function<void()> m_newsWhileWaiting;
    int m_descriptor = -1;
    SocketAddress m_udpAddress;
    std::unique_ptr<TlsContext> m_tlsContext; // made at the first TLS connection
    std::unique_ptr<TlsSession> m_tls;
};

} // namespace Forward
