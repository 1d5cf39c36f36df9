/*
 * Implements the non-blocking test receivers: each call to received(), connected() or frames()
 * drains what the kernel holds right now. StreamReceiver::pump() accepts at most one connection,
 * reads it plain or through OpenSSL into m_stream, and splitFrames() cuts the complete frames out,
 * leaving a partial one for the next call. When the peer closes, the connection is dropped and the
 * next pump accepts a new one.
 */
#include "receivers.h"

#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestReceivers {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

quint16 localPort(int descriptor)
{
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length);
    // An IPv4 address fits in the sockaddr_in6 buffer, and because both structs keep the port at
    // the same offset, it is read the same way.
    static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
    return ntohs(address.sin6_port);
}

void UdpReceiver::bindTo(const sockaddr *address, socklen_t length)
{
    m_descriptor = ::socket(address->sa_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::bind(m_descriptor, address, length);
}

UdpReceiver::~UdpReceiver()
{
    ::close(m_descriptor);
}

const QList<QByteArray> &UdpReceiver::received()
{
    char buffer[65536];
    // The socket is non-blocking, so recv fails once the queue is empty and the loop ends; each
    // datagram becomes one entry.
    for (ssize_t count; (count = ::recv(m_descriptor, buffer, sizeof buffer, 0)) >= 0;)
        m_received.append(QByteArray(buffer, count));
    return m_received;
}

StreamReceiver::StreamReceiver(quint16 port, Framing framing) : m_framing(framing)
{
    listen(port);
}

StreamReceiver::StreamReceiver(const Tls &tls, quint16 port) : m_framing(Framing::OctetCounted)
{
    m_tlsContext = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(m_tlsContext, tls.certificate.toLocal8Bit().constData());
    SSL_CTX_use_PrivateKey_file(m_tlsContext, tls.key.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
    listen(port);
}

StreamReceiver::~StreamReceiver()
{
    goAway();
    SSL_CTX_free(m_tlsContext);
}

bool StreamReceiver::listen(quint16 port)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback(port);
    if (::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0)
        return false;
    // With port 0 the kernel picks one; m_port holds the one actually bound.
    m_port = localPort(m_listener);
    return true;
}

void StreamReceiver::goAway()
{
    closeConnection();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

void StreamReceiver::closeConnection()
{
    if (m_tls)
        SSL_free(m_tls);
    m_tls = nullptr;
    m_handshakeDone = false;
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
    m_stream.clear();
}

bool StreamReceiver::connected()
{
    pump();
    return m_connection >= 0;
}

const QList<QByteArray> &StreamReceiver::frames()
{
    pump();
    return m_frames;
}

void StreamReceiver::pump()
{
    if (m_connection < 0 && m_listener >= 0) {
        m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The banner goes out before any TLS setup, so on a TLS receiver it is sent in the clear
        // ahead of the handshake.
        if (m_connection >= 0 && !m_banner.isEmpty())
            ::send(m_connection, m_banner.constData(), size_t(m_banner.size()), MSG_NOSIGNAL);
        if (m_connection >= 0 && m_tlsContext) {
            m_tls = SSL_new(m_tlsContext);
            SSL_set_fd(m_tls, m_connection);
            SSL_set_accept_state(m_tls);
        }
    }
    if (m_connection < 0)
        return;
    if (m_tls ? readTls() : readPlain())
        splitFrames();
}

// False when the connection was closed.
bool StreamReceiver::readPlain()
{
    char buffer[65536];
    qsizetype read = 0;
    for (;;) {
        qsizetype wanted = sizeof buffer;
        // m_readLimit caps the bytes taken per call: with 100, a first recv of 60 leaves 40
        // wanted, and the rest waits in the kernel for the next call.
        if (m_readLimit > 0)
            wanted = std::min(wanted, m_readLimit - read);
        if (wanted == 0)
            return true;
        const ssize_t count = ::recv(m_connection, buffer, size_t(wanted), 0);
        if (count < 0)
            return true;
        if (count > 0) {
            m_stream.append(buffer, count);
            m_wire.append(buffer, count);
            read += count;
            continue;
        }
        // The sender closed its end: what it left of a frame is dropped, as
        // receivers do, and the next connection is taken.
        splitFrames();
        closeConnection();
        return false;
    }
}

// False when the connection went (handshake failed, or closed).
bool StreamReceiver::readTls()
{
    char buffer[65536];
    for (;;) {
        ERR_clear_error();
        size_t count = 0;
        if (SSL_read_ex(m_tls, buffer, sizeof buffer, &count) == 1) {
            m_handshakeDone = true;
            m_stream.append(buffer, qsizetype(count));
            continue;
        }
        const int error = SSL_get_error(m_tls, 0);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return true;
        // A failure before the handshake finished keeps OpenSSL's reason; ERR_clear_error before
        // each read makes sure that reason comes from this call.
        if (!SSL_is_init_finished(m_tls)) {
            const unsigned long detail = ERR_peek_error();
            m_handshakeFailure = detail ? QString::fromLatin1(ERR_reason_error_string(detail))
                                        : QStringLiteral("closed during the handshake");
        }
        splitFrames();
        closeConnection();
        return false;
    }
}

void StreamReceiver::splitFrames()
{
    qsizetype at = 0;
    if (m_framing == Framing::LineFeed) {
        // A frame is the bytes before each LF, with any CR kept; a line without its LF stays in
        // m_stream.
        for (qsizetype end; (end = m_stream.indexOf('\n', at)) >= 0; at = end + 1)
            m_frames.append(m_stream.sliced(at, end - at));
        m_stream.remove(0, at);
        return;
    }
    for (;;) {
        const qsizetype blank = m_stream.indexOf(' ', at);
        if (blank < 0)
            break;
        bool ok = false;
        // Octet-counted frames are "LEN SP MSG": "5 hello3 abc" yields "hello", ending at byte 7,
        // then "abc", consuming all 12 bytes.
        const qsizetype length = QByteArrayView(m_stream).sliced(at, blank - at).toLongLong(&ok);
        // A length that is not a number, not positive or has a leading zero makes everything
        // buffered from here malformed, and it is discarded.
        if (!ok || length <= 0 || m_stream.at(at) == '0') {
            m_malformed = m_stream.sliced(at);
            at = m_stream.size();
            break;
        }
        // A frame not yet complete stays in m_stream until more bytes arrive.
        if (m_stream.size() < blank + 1 + length)
            break;
        m_frames.append(m_stream.sliced(blank + 1, length));
        at = blank + 1 + length;
    }
    m_stream.remove(0, at);
}

} // namespace TestReceivers
