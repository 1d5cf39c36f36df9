/*
 * Drives one OpenSSL client session on a non-blocking socket. The constructor chooses how the
 * receiver's certificate is checked: against an IP address for an address literal, otherwise
 * against the name, which also goes out as SNI. handshake and write each make one attempt and
 * return a Step naming a poll event to wait for or a failure text; failed() sorts the outcome and
 * sets m_failed, which close() reads so nothing is sent after a fatal error. drain discards what
 * the receiver sends and reports when it has closed.
 */
#include "forward/tls/tlssession.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

namespace Forward {

namespace {

// An address literal; a link-local one without its interface.
std::optional<QByteArray> addressLiteral(const QByteArray &host)
{
    // The zone is taken off before parsing: "fe80::1%eth0" gives "fe80::1".
    const QByteArray address = host.left(host.indexOf('%') < 0 ? host.size() : host.indexOf('%'));
    // Large enough for either an IPv4 or an IPv6 address.
    unsigned char bytes[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, address.constData(), bytes) == 1 ||
        ::inet_pton(AF_INET6, address.constData(), bytes) == 1)
        return address;
    return std::nullopt;
}

QString latin1(const char *text)
{
    return QString::fromLatin1(text ? text : "");
}

} // namespace

TlsSession::TlsSession(const TlsContext &context, int descriptor, const QByteArray &host)
    : m_session(SSL_new(context.get())), m_host(host)
{
    SSL_set_fd(m_session, descriptor);
    if (const auto address = addressLiteral(host)) {
        // An address is matched against the certificate's IP addresses; no SNI is sent for it.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_session), address->constData());
    } else {
        // The name the certificate must carry, and the one the receiver is
        // told (SNI), so one that serves several names shows the right one.
        const QByteArray name = host.endsWith('.') ? host.chopped(1) : host;
        // A wildcard in the certificate must stand for a whole label.
        SSL_set_hostflags(m_session, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(m_session, name.constData());
        SSL_set_tlsext_host_name(m_session, name.constData());
    }
    // Sets the session to act as the client, so the handshake starts with its hello.
    SSL_set_connect_state(m_session);
}

TlsSession::~TlsSession()
{
    SSL_free(m_session);
}

TlsSession::Step TlsSession::handshake()
{
    // The error queue and errno are cleared first so failed() sees only what this call left.
    ERR_clear_error();
    errno = 0;
    const int result = SSL_do_handshake(m_session);
    // 1 is a finished handshake: an empty Step, nothing to wait for, no failure.
    if (result == 1)
        return {};
    return failed(result, Stage::Handshake);
}

TlsSession::Step TlsSession::write(const char *data, qsizetype size)
{
    ERR_clear_error();
    errno = 0;
    size_t written = 0;
    // Partial writes are enabled, so written may fall short: of 1000 bytes, 600 taken gives count
    // 600, and the caller offers the remaining 400 next.
    if (SSL_write_ex(m_session, data, size_t(size), &written) == 1)
        return Step{qsizetype(written), 0, std::nullopt};
    // 0 stands in for the return value, which SSL_get_error needs only to tell a failed call from
    // a successful one.
    return failed(0, Stage::Writing);
}

bool TlsSession::drain()
{
    char scratch[4096];
    for (;;) {
        ERR_clear_error();
        size_t count = 0;
        // Reads again while records keep coming, so each call empties what has arrived.
        if (SSL_read_ex(m_session, scratch, sizeof scratch, &count) == 1)
            continue;
        const int error = SSL_get_error(m_session, 0);
        // Nothing more to read for now: the connection is still open.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return false;
        m_failed = error != SSL_ERROR_ZERO_RETURN; // the receiver's close_notify is no failure
        return true;
    }
}

void TlsSession::close()
{
    // After a fatal error OpenSSL must not write again: the connection is gone.
    ERR_clear_error();
    // close_notify is sent only after a completed handshake on a session that has not failed.
    if (!m_failed && SSL_is_init_finished(m_session))
        SSL_shutdown(m_session);
    ERR_clear_error();
}

TlsSession::Step TlsSession::failed(int result, Stage stage)
{
    const int error = SSL_get_error(m_session, result);
    if (error == SSL_ERROR_WANT_READ)
        return Step{0, POLLIN, std::nullopt};
    if (error == SSL_ERROR_WANT_WRITE)
        return Step{0, POLLOUT, std::nullopt};

    m_failed = true;
    // errno is taken before further calls can change it.
    const int systemError = errno;
    const unsigned long detail = ERR_peek_error();
    QString reason;
    // A failed certificate check names OpenSSL's verification result instead of the general
    // reason.
    if (stage == Stage::Handshake && ERR_GET_REASON(detail) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        reason = QStringLiteral("The certificate of %1 is not trusted: %2")
                     .arg(QString::fromLatin1(m_host),
                          latin1(X509_verify_cert_error_string(SSL_get_verify_result(m_session))));
    } else if (detail != 0) {
        reason = (stage == Stage::Handshake ? QStringLiteral("The TLS handshake with %1 failed: %2")
                                            : QStringLiteral("TLS to %1 failed: %2"))
                     .arg(QString::fromLatin1(m_host), latin1(ERR_reason_error_string(detail)));
    } else if (error == SSL_ERROR_SYSCALL && systemError != 0) {
        reason = QString::fromLocal8Bit(std::strerror(systemError));
    } else {
        // What is left: an end of stream without an OpenSSL error or errno.
        reason = QStringLiteral("Connection closed by the receiver");
    }
    // Emptied so this failure's errors do not reach the next call on the thread.
    ERR_clear_error();
    return Step{0, 0, reason};
}

} // namespace Forward
