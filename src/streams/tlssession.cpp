#include "streams/tlssession.h"

#include "streams/tlscontext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>

namespace Streams {

TlsSession::TlsSession(const TlsContext &context, int descriptor) : m_session(SSL_new(context.get()))
{
    SSL_set_fd(m_session, descriptor);
    SSL_set_accept_state(m_session);
}

TlsSession::~TlsSession()
{
    SSL_free(m_session);
}

TlsSession::Step TlsSession::handshake()
{
    const int result = SSL_do_handshake(m_session);
    return result == 1 ? Step() : failed(result);
}

TlsSession::Step TlsSession::read(char *buffer, qsizetype size)
{
    size_t bytes = 0;
    const int result = SSL_read_ex(m_session, buffer, size_t(size), &bytes);
    if (result == 1)
        return {qsizetype(bytes), 0, false, std::nullopt};
    return failed(result);
}

bool TlsSession::hasBuffered() const
{
    return SSL_has_pending(m_session) == 1;
}

void TlsSession::close()
{
    if (SSL_is_init_finished(m_session))
        SSL_shutdown(m_session);
    ERR_clear_error();
}

TlsSession::Step TlsSession::failed(int result)
{
    Step step;
    switch (SSL_get_error(m_session, result)) {
    case SSL_ERROR_WANT_READ:
        step.waitFor = POLLIN;
        break;
    case SSL_ERROR_WANT_WRITE:
        step.waitFor = POLLOUT;
        break;
    case SSL_ERROR_ZERO_RETURN:
        step.ended = true;
        break;
    case SSL_ERROR_SYSCALL:
        // The connection broke or closed without close_notify: for a
        // syslog stream, simply its end.
        ERR_clear_error();
        step.ended = true;
        break;
    default: {
        const long verification = SSL_get_verify_result(m_session);
        step.failure = verification != X509_V_OK
                           ? QString::fromLatin1(X509_verify_cert_error_string(verification))
                           : takeTlsError(QStringLiteral("TLS failed"));
        break;
    }
    }
    return step;
}

} // namespace Streams
