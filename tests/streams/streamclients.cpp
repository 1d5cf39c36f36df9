#include "streamclients.h"

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace StreamClients {

namespace {

// Waits for the socket to become readable, then reads; true at the end of the stream.
bool readsEndWithin(int descriptor, int timeoutMs, const std::function<int()> &read)
{
    // Each wait gets the full timeoutMs again, so a server that keeps sending can stretch the
    // whole call well past it. A poll that times out or fails means no end was seen.
    for (;;) {
        pollfd watched{descriptor, POLLIN, 0};
        if (::poll(&watched, 1, timeoutMs) <= 0)
            return false;
        if (read() <= 0)
            return true;
    }
}

} // namespace

TcpClient::TcpClient(quint16 port, bool ipv6)
    : m_descriptor(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0))
{
    if (ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        m_connected = ::connect(m_descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
}

TcpClient::~TcpClient()
{
    close();
}

bool TcpClient::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written =
            ::send(m_descriptor, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        sent += written;
    }
    return true;
}

bool TcpClient::closedByServer(int timeoutMs)
{
    return readsEndWithin(m_descriptor, timeoutMs, [this] {
        char buffer[4096];
        return int(::recv(m_descriptor, buffer, sizeof buffer, 0));
    });
}

void TcpClient::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

namespace {

X509 *certificateOf(const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificate;
}

EVP_PKEY *keyOf(const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

} // namespace

TlsClient::TlsClient(quint16 port, const TestCertificates::Pem &authority,
                     const TestCertificates::Pem &clientCertificate)
    : m_tcp(port), m_context(SSL_CTX_new(TLS_client_method()))
{
    X509 *trusted = certificateOf(authority.certificate);
    X509_STORE_add_cert(SSL_CTX_get_cert_store(m_context), trusted);
    // The store and the context take their own references, so the local objects are freed right
    // after use.
    X509_free(trusted);
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    if (!clientCertificate.certificate.isEmpty()) {
        X509 *certificate = certificateOf(clientCertificate.certificate);
        EVP_PKEY *key = keyOf(clientCertificate.key);
        SSL_CTX_use_certificate(m_context, certificate);
        SSL_CTX_use_PrivateKey(m_context, key);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    m_session = SSL_new(m_context);
    SSL_set_fd(m_session, m_tcp.descriptor());
    // SNI names localhost to the server, and set1_host makes verification reject a server
    // certificate whose names do not match localhost.
    SSL_set_tlsext_host_name(m_session, "localhost");
    SSL_set1_host(m_session, "localhost");
    // The handshake is tried only on a connected socket. Errors left in OpenSSL's per-thread queue
    // are cleared so that later calls do not see them.
    m_connected = m_tcp.isConnected() && SSL_connect(m_session) == 1;
    ERR_clear_error();
}

TlsClient::~TlsClient()
{
    SSL_free(m_session);
    SSL_CTX_free(m_context);
}

bool TlsClient::send(const QByteArray &bytes)
{
    size_t written = 0;
    return SSL_write_ex(m_session, bytes.constData(), size_t(bytes.size()), &written) == 1 &&
           written == size_t(bytes.size());
}

bool TlsClient::closedByServer(int timeoutMs)
{
    const bool closed = readsEndWithin(m_tcp.descriptor(), timeoutMs, [this] {
        char buffer[4096];
        size_t read = 0;
        if (SSL_read_ex(m_session, buffer, sizeof buffer, &read) == 1)
            return int(read);
        const int error = SSL_get_error(m_session, 0);
        // WANT_READ gives 1, so the loop polls again instead of taking it for the end; a close
        // alert or any other error gives 0, which is the end.
        return error == SSL_ERROR_WANT_READ ? 1 : 0;
    });
    ERR_clear_error();
    return closed;
}

} // namespace StreamClients
