#pragma once

#include "streams/framereader.h"
#include "streams/streamcounts.h"
#include "streams/tlssession.h"

#include <QByteArray>
#include <chrono>
#include <memory>
#include <optional>

// One client's connection as the stream listener's thread serves it: the
// socket, the client's address as the log shows a sender, the frame reader
// and, on a TLS port, the TLS session. Serving never waits: it reads what the
// socket has, up to a budget, so a flood on one connection leaves room for
// the others, and a client that sends nothing costs nothing but its place.
namespace Streams {

class TlsContext;

class Connection
{
public:
    using Clock = std::chrono::steady_clock;

    // Takes over `descriptor`, an accepted non-blocking socket; with `tls` the
    // handshake comes first.
    Connection(int descriptor, QByteArray peerAddress, const TlsContext *tls, Clock::time_point now);
    // Closes the socket (after close_notify on TLS).
    ~Connection();

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    int descriptor() const { return m_descriptor; }
    const QByteArray &peerAddress() const { return m_peerAddress; }
    bool handshaking() const { return m_tls && !m_handshakeDone; }
    Clock::time_point since() const { return m_since; }
    Clock::time_point lastActivity() const { return m_lastActivity; }

    // The poll events to wait for; reading only while `mayRead`.
    short events(bool mayRead) const;
    // Whether read bytes wait inside the TLS session, which poll does not show.
    bool hasBuffered() const { return m_tls && m_handshakeDone && m_tls->hasBuffered(); }
    // Whether the client has sent bytes not read yet (while the listener does
    // not read, a sender is held back, not idle).
    bool hasUnreadBytes() const;

    enum class Status
    {
        Open,
        Ended,  // the client closed the connection, or it broke
        Failed, // TLS failed: failure() says why
    };
    // Goes on with the handshake, or reads up to `budget` bytes through
    // `buffer` (of `bufferSize` bytes), handing the frames to `sink`.
    Status serve(char *buffer, qsizetype bufferSize, qsizetype budget, const FrameReader::FrameSink &sink,
                 Clock::time_point now);
    const QString &failure() const { return m_failure; }

    // The stream is over: hands on the frame it cut off, if any.
    void finish(const FrameReader::FrameSink &sink) { m_reader.finish(sink); }

    // Adds what the frame reader counted since the last call.
    void addNewCounts(StreamCounts &counts);

private:
    Status handshake(Clock::time_point now);
    // One read of up to `size` bytes: the count read, 0 when the socket has
    // nothing now, nullopt at the stream's end.
    std::optional<qsizetype> readSome(char *buffer, qsizetype size);

    int m_descriptor;
    QByteArray m_peerAddress;
    std::unique_ptr<TlsSession> m_tls;
    bool m_handshakeDone = false;
    short m_tlsWaitsFor = 0;
    QString m_failure;
    FrameReader m_reader;
    Clock::time_point m_since;
    Clock::time_point m_lastActivity;
    quint64 m_cutFramesCounted = 0;
    quint64 m_badLengthsCounted = 0;
    quint64 m_cutShortCounted = 0;
};

} // namespace Streams
