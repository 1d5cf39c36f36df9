#pragma once

// The tests' own clients of the stream listener, on blocking sockets: plain
// TCP, and TLS on it (OpenSSL), with or without a client certificate.

#include "testcertificates.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace StreamClients {

class TcpClient
{
public:
    // Connects to 127.0.0.1:port, or [::1]:port.
    explicit TcpClient(quint16 port, bool ipv6 = false);
    ~TcpClient();
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;

    bool isConnected() const { return m_connected; }
    int descriptor() const { return m_descriptor; }
    bool send(const QByteArray &bytes);
    // Whether the server closes the connection within `timeoutMs` (whatever it
    // sent before is read and dropped).
    bool closedByServer(int timeoutMs);
    void close();

private:
    int m_descriptor = -1;
    bool m_connected = false;
};

class TlsClient
{
public:
    // Connects and shakes hands, trusting `authority` for the server; shows
    // `clientCertificate` when it is not empty.
    TlsClient(quint16 port, const TestCertificates::Pem &authority,
              const TestCertificates::Pem &clientCertificate = {});
    ~TlsClient();
    TlsClient(const TlsClient &) = delete;
    TlsClient &operator=(const TlsClient &) = delete;

    // Whether the handshake succeeded as far as this side sees.
    bool isConnected() const { return m_connected; }
    bool send(const QByteArray &bytes);
    // Whether the server ends the session within `timeoutMs`.
    bool closedByServer(int timeoutMs);

private:
    TcpClient m_tcp;
    SSL_CTX *m_context = nullptr;
    SSL *m_session = nullptr;
    bool m_connected = false;
};

} // namespace StreamClients
