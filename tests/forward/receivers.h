#pragma once

// Receivers on 127.0.0.1 for the forwarding tests: a UDP socket, and a stream
// server (TCP, or TLS with a certificate of the test's own) that reads
// octet-counted frames or lines and can go away and come back on the same
// port. They do not wait: each look at them reads what has arrived so far, so
// the tests poll them with QTRY_COMPARE.

#include <QByteArray>
#include <QList>
#include <QString>
#include <netinet/in.h>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace TestReceivers {

sockaddr_in loopback(quint16 port);
// The port of an IPv4 or IPv6 socket.
quint16 localPort(int descriptor);

// A UDP receiver on 127.0.0.1, or on the address given (its port 0).
class UdpReceiver
{
public:
    UdpReceiver() : UdpReceiver(loopback(0)) {}
    template <typename Address> explicit UdpReceiver(const Address &address)
    {
        bindTo(reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }
    ~UdpReceiver();
    quint16 port() const { return localPort(m_descriptor); }

    // Every datagram waiting so far, appended to received().
    const QList<QByteArray> &received();

private:
    void bindTo(const sockaddr *address, socklen_t length);

    int m_descriptor = -1;
    QList<QByteArray> m_received;
};

// A TCP server on 127.0.0.1 that takes one connection at a time and splits
// what it reads into frames.
class StreamReceiver
{
public:
    enum class Framing
    {
        OctetCounted,
        LineFeed,
    };
    struct Tls
    {
        QString certificate; // PEM files
        QString key;
    };

    explicit StreamReceiver(quint16 port = 0, Framing framing = Framing::OctetCounted);
    // Speaks TLS with the certificate and key given.
    StreamReceiver(const Tls &tls, quint16 port = 0);
    ~StreamReceiver();

    quint16 port() const { return m_port; }
    bool listen(quint16 port);
    // Closes the connection and stops listening.
    void goAway();
    // Writes `banner` to each new connection, as a server speaking some other
    // protocol would.
    void greetWith(const QByteArray &banner) { m_banner = banner; }

    // Each look reads at most `bytes` (0: all there is), as a slow receiver would.
    void readAtMost(qsizetype bytes) { m_readLimit = bytes; }

    bool connected();
    const QList<QByteArray> &frames();
    // What arrived that is no octet-counted frame, from its first wrong byte.
    QByteArray malformed() const { return m_malformed; }
    // Every byte that arrived on the connections, as it came (TLS: encrypted).
    QByteArray wire() const { return m_wire; }
    // Why the last TLS handshake failed; empty while none did.
    QString handshakeFailure() const { return m_handshakeFailure; }

private:
    void pump();
    bool readTls();
    bool readPlain();
    void closeConnection();
    void splitFrames();

    Framing m_framing;
    SSL_CTX *m_tlsContext = nullptr;
    SSL *m_tls = nullptr;
    bool m_handshakeDone = false;
    int m_listener = -1;
    int m_connection = -1;
    quint16 m_port = 0;
    QByteArray m_banner;
    qsizetype m_readLimit = 0;
    QByteArray m_stream;
    QByteArray m_wire;
    QList<QByteArray> m_frames;
    QByteArray m_malformed;
    QString m_handshakeFailure;
};

} // namespace TestReceivers
