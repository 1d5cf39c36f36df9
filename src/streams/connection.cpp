/*
 * Serves one accepted socket without ever blocking. events() tells the poll loop what to wait for.
 * serve() first drives the TLS handshake, if there is one, then reads chunks up to a budget and
 * feeds each chunk to the frame reader. readSome() hides the difference between a plain recv and a
 * TLS read: it turns would-block into 0, and end, reset or TLS failure into nullopt, with any
 * failure text kept in m_failure. addNewCounts() reports the reader's counters as deltas.
 */
#include "streams/connection.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Streams {

// Without a context the session stays null and handshaking() is false from the start; with one,
// the first poll waits for input.
Connection::Connection(int descriptor, QByteArray peerAddress, const TlsContext *tls, Clock::time_point now)
    : m_descriptor(descriptor), m_peerAddress(std::move(peerAddress)),
      m_tls(tls ? std::make_unique<TlsSession>(*tls, descriptor) : nullptr), m_tlsWaitsFor(POLLIN),
      m_since(now), m_lastActivity(now)
{}

Connection::~Connection()
{
    // The session is shut down and destroyed while its descriptor is still open, since it works on
    // that socket.
    if (m_tls)
        m_tls->close();
    m_tls.reset();
    ::close(m_descriptor);
}

short Connection::events(bool mayRead) const
{
    // During a handshake the session's own wish is followed even while reading is held back, so
    // handshakes can still finish; otherwise 0 leaves the connection parked in poll.
    if (handshaking())
        return m_tlsWaitsFor;
    if (!mayRead)
        return 0;
    return m_tls ? m_tlsWaitsFor : POLLIN;
}

bool Connection::hasUnreadBytes() const
{
    int waiting = 0;
    // FIONREAD shows only what the kernel holds, so bytes already read into the TLS session are
    // checked first.
    return hasBuffered() || (::ioctl(m_descriptor, FIONREAD, &waiting) == 0 && waiting > 0);
}

Connection::Status Connection::serve(char *buffer, qsizetype bufferSize, qsizetype budget,
                                     const FrameReader::FrameSink &sink, Clock::time_point now)
{
    if (handshaking()) {
        const Status status = handshake(now);
        // A handshake that completes in this call falls through and reads at once; one that still
        // waits returns Open.
        if (status != Status::Open || handshaking())
            return status;
    }
    for (qsizetype readSoFar = 0; readSoFar < budget;) {
        // Each read asks for no more than the buffer holds or the budget has left, e.g. buffer
        // 16384 and budget 40000 read at most 16384, 16384 and 7232.
        const qsizetype wanted = std::min(bufferSize, budget - readSoFar);
        const std::optional<qsizetype> read = readSome(buffer, wanted);
        if (!read)
            return m_failure.isEmpty() ? Status::Ended : Status::Failed;
        if (*read == 0)
            break;
        // Only bytes actually read refresh the idle clock, not polls or empty reads.
        m_lastActivity = now;
        m_reader.read(QByteArrayView(buffer, *read), sink);
        readSoFar += *read;
        // A plain socket that gave less than asked for has nothing more now;
        // a TLS session gives one record at a time.
        if (!m_tls && *read < wanted)
            break;
    }
    return Status::Open;
}

Connection::Status Connection::handshake(Clock::time_point now)
{
    const TlsSession::Step step = m_tls->handshake();
    if (step.failure) {
        m_failure = *step.failure;
        return Status::Failed;
    }
    if (step.ended)
        return Status::Ended;
    if (step.waitFor) {
        m_tlsWaitsFor = step.waitFor;
        return Status::Open;
    }
    m_handshakeDone = true;
    m_tlsWaitsFor = POLLIN;
    m_lastActivity = now;
    return Status::Open;
}

std::optional<qsizetype> Connection::readSome(char *buffer, qsizetype size)
{
    if (m_tls) {
        const TlsSession::Step step = m_tls->read(buffer, size);
        if (step.failure) {
            m_failure = *step.failure;
            return std::nullopt;
        }
        if (step.ended)
            return std::nullopt;
        // When the session names no event, poll waits for input again.
        m_tlsWaitsFor = step.waitFor ? step.waitFor : short(POLLIN);
        return step.bytes;
    }
    for (;;) {
        const ssize_t read = ::recv(m_descriptor, buffer, size_t(size), 0);
        if (read > 0)
            return qsizetype(read);
        // A signal interrupted the call before any data came, so it is retried.
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return std::nullopt; // the end, or a reset
    }
}

void Connection::addNewCounts(StreamCounts &counts)
{
    // Deltas against the last snapshot, so each problem is added once however often this is
    // called.
    counts.cutFrames += m_reader.cutFrames() - m_cutFramesCounted;
    counts.badLengths += m_reader.badLengths() - m_badLengthsCounted;
    counts.cutShortFrames += m_reader.cutShort() - m_cutShortCounted;
    m_cutFramesCounted = m_reader.cutFrames();
    m_badLengthsCounted = m_reader.badLengths();
    m_cutShortCounted = m_reader.cutShort();
}

} // namespace Streams
