// Syslog over TLS on real loopback connections, with certificates made for
// the run: frames arrive as their datagrams would, client certificates are
// required when asked for, and handshakes that fail or stall are counted
// without holding anyone else up. Unusable certificate files are named.
#include "common/error.h"
#include "receptionfixture.h"
#include "streamclients.h"
#include "testcertificates.h"

#include <QTemporaryDir>
#include <QtTest>

using StreamClients::TcpClient;
using StreamClients::TlsClient;
using Streams::Transport;
using TestCertificates::Pem;

namespace {

// Octet-counting framing: for example, "<13>x" becomes "5 <13>x".
QByteArray octetCounted(const QByteArray &message)
{
    return QByteArray::number(message.size()) + ' ' + message;
}

// Facility and Severity are left out here; Pri, Hostname, sender and RawText are compared.
QByteArray describe(const Syslog::SyslogMessage &message)
{
    return QByteArray::number(message.Pri) + '|' + message.Hostname + '|' + message.SenderAddress + '|' +
           message.RawText;
}

} // namespace

class TestTlsListener : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void framesGiveWhatDatagramsGive();
    void burstBeyondOneTurnArrivesWhole();
    void clientCertificates_data();
    void clientCertificates();
    void stalledHandshakeIsGivenUp();
    void plainTextOnTlsPortIsRefused();
    void unusableFiles_data();
    void unusableFiles();

private:
    QString path(const QString &name) const { return m_directory.filePath(name); }
    Streams::ListenSettings tlsSettings(bool requireClientCertificate) const;

    QTemporaryDir m_directory;
    // Signs the server certificate and is what clients check the server against.
    Pem m_authority;
    Pem m_server;
    // Signs m_client and is written to clients.pem, the file the server checks client certificates
    // against. Because it is a separate authority, trusting the server's authority never makes a
    // client acceptable.
    Pem m_clientAuthority;
    Pem m_client;
    Pem m_stranger; // a client certificate signed by nobody the server trusts
    std::unique_ptr<ReceptionFixture> m_reception;
};

// The certificates are made once for every test in this class. The authority behind m_stranger is
// made on the spot and never written anywhere.
void TestTlsListener::initTestCase()
{
    QVERIFY(m_directory.isValid());
    m_authority = TestCertificates::makeAuthority("Test authority");
    m_server = TestCertificates::makeCertificate("localhost", m_authority);
    m_clientAuthority = TestCertificates::makeAuthority("Test client authority");
    m_client = TestCertificates::makeCertificate("router", m_clientAuthority);
    m_stranger = TestCertificates::makeCertificate("stranger", TestCertificates::makeAuthority("Other"));
    QVERIFY(TestCertificates::writeFile(path(QStringLiteral("server.pem")), m_server.certificate));
    QVERIFY(TestCertificates::writeFile(path(QStringLiteral("server.key")), m_server.key));
    QVERIFY(TestCertificates::writeFile(path(QStringLiteral("clients.pem")), m_clientAuthority.certificate));
}

void TestTlsListener::init()
{
    m_reception = std::make_unique<ReceptionFixture>();
    m_reception->listener->setActive(true);
}

void TestTlsListener::cleanup()
{
    m_reception.reset();
}

// Each call takes a new free port. clientCaFile stays empty unless client certificates are
// required.
Streams::ListenSettings TestTlsListener::tlsSettings(bool requireClientCertificate) const
{
    Streams::ListenSettings settings;
    settings.tlsPort = freeTcpPort();
    settings.certificateFile = path(QStringLiteral("server.pem"));
    settings.keyFile = path(QStringLiteral("server.key"));
    if (requireClientCertificate)
        settings.clientCaFile = path(QStringLiteral("clients.pem"));
    return settings;
}

void TestTlsListener::framesGiveWhatDatagramsGive()
{
    m_reception->streams->listen(tlsSettings(false));
    const QByteArray first = "<34>Oct 11 22:14:15 router1 su: failed for root";
    const QByteArray second = "<13>Oct  5 01:02:03 r\xe4ter caf\xe9";
    QVERIFY(m_reception->sendDatagram(first));
    QVERIFY(m_reception->sendDatagram(second));
    QTRY_COMPARE(m_reception->messages.size(), 2);
    TlsClient client(m_reception->streams->port(Transport::Tls), m_authority);
    QVERIFY(client.isConnected());
    // A single write holds both frames in different framings: the first octet-counted, the second
    // ended by a line feed. Each must still match its datagram, in order.
    QVERIFY(client.send(octetCounted(first) + second + '\n'));
    QTRY_COMPARE(m_reception->messages.size(), 4);
    QCOMPARE(describe(m_reception->messages[2]), describe(m_reception->messages[0]));
    QCOMPARE(describe(m_reception->messages[3]), describe(m_reception->messages[1]));
}

// Far more than one turn reads of a connection, sent at once and followed by
// nothing: what the session read ahead of the socket is served without the
// socket becoming readable again, and in order.
void TestTlsListener::burstBeyondOneTurnArrivesWhole()
{
    m_reception->streams->listen(tlsSettings(false));
    TlsClient client(m_reception->streams->port(Transport::Tls), m_authority);
    QVERIFY(client.isConnected());
    QByteArray burst;
    QList<QByteArray> sent;
    // 3000 lines of about 250 bytes each, roughly three quarters of a megabyte, written at once
    // and followed by nothing.
    for (int i = 0; i < 3000; ++i) {
        sent.append("<13>Oct 11 22:14:15 router1 kernel: burst line " + QByteArray::number(i) +
                    QByteArray(200, 'b'));
        burst += octetCounted(sent.last());
    }
    QVERIFY(client.send(burst));
    QTRY_COMPARE_WITH_TIMEOUT(m_reception->messages.size(), sent.size(), 10000);
    // Each line is under the 1024 bytes RawText keeps, so the lists compare whole lines in their
    // order.
    QCOMPARE(rawTexts(m_reception->messages), sent);
}

void TestTlsListener::clientCertificates_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("taken");
    QTest::newRow("signed by the authority asked for") << QStringLiteral("client") << true;
    QTest::newRow("none") << QStringLiteral("none") << false;
    QTest::newRow("signed by another authority") << QStringLiteral("stranger") << false;
}

// A refused client's lines never arrive, and a good client next to it is not held up.
void TestTlsListener::clientCertificates()
{
    QFETCH(QString, client);
    QFETCH(bool, taken);
    m_reception->streams->listen(tlsSettings(true));
    const quint16 port = m_reception->streams->port(Transport::Tls);
    // "none" gives an empty Pem, so this client offers no certificate at all.
    const Pem certificate = client == QLatin1String("client")     ? m_client
                            : client == QLatin1String("stranger") ? m_stranger
                                                                  : Pem();
    // Whether the tried client connects is not checked, since a refused client may fail on its
    // first call.
    TlsClient tried(port, m_authority, certificate);
    tried.send("<13>from the client tried\n"); // TLS 1.3 lets it send before it hears the verdict
    TlsClient good(port, m_authority, m_client);
    QVERIFY(good.isConnected());
    QVERIFY(good.send("<13>from a good client\n"));
    if (taken) {
        QTRY_COMPARE(m_reception->messages.size(), 2);
        QCOMPARE(m_reception->streams->counts().tlsFailures, quint64(0));
        return;
    }
    // Exactly one failure, the tried client's. The good client, which always uses m_client, is
    // never counted.
    QTRY_COMPARE(m_reception->streams->counts().tlsFailures, quint64(1));
    QVERIFY(tried.closedByServer(5000));
    // QVERIFY2 prints the actual failure text if it lacks the peer address prefix.
    QVERIFY2(m_reception->streams->counts().lastTlsFailure.startsWith(QLatin1String("127.0.0.1: ")),
             qPrintable(m_reception->streams->counts().lastTlsFailure));
    QTRY_COMPARE(rawTexts(m_reception->messages), QList<QByteArray>{"<13>from a good client"});
}

void TestTlsListener::stalledHandshakeIsGivenUp()
{
    Streams::StreamLimits limits;
    // A 300 ms limit appears in the expected failure text below as "0.3 s".
    limits.handshakeTimeout = std::chrono::milliseconds(300);
    m_reception->streams->setLimits(limits);
    m_reception->streams->listen(tlsSettings(false));
    const quint16 port = m_reception->streams->port(Transport::Tls);
    TcpClient stalled(port);
    QVERIFY(stalled.send("\x16\x03\x01")); // the start of a ClientHello, and no more
    TlsClient good(port, m_authority);
    // The good client is served while the stalled handshake is still pending, so one handshake
    // does not block the others.
    QVERIFY(good.send("<13>not held up\n"));
    QTRY_COMPARE(rawTexts(m_reception->messages), QList<QByteArray>{"<13>not held up"});
    QVERIFY(stalled.closedByServer(5000));
    QTRY_COMPARE(m_reception->streams->counts().tlsFailures, quint64(1));
    QCOMPARE(m_reception->streams->counts().lastTlsFailure,
             QStringLiteral("127.0.0.1: no handshake within 0.3 s"));
    // Only the good client is still open once the stalled one has been closed.
    QCOMPARE(m_reception->streams->counts().openConnections, 1);
}

void TestTlsListener::plainTextOnTlsPortIsRefused()
{
    m_reception->streams->listen(tlsSettings(false));
    TcpClient plain(m_reception->streams->port(Transport::Tls));
    // Plain syslog bytes are no TLS handshake, so the connection is closed, a failure is counted,
    // and nothing is delivered.
    QVERIFY(plain.send("<13>plain text\n"));
    QVERIFY(plain.closedByServer(5000));
    QTRY_COMPARE(m_reception->streams->counts().tlsFailures, quint64(1));
    QVERIFY(m_reception->messages.isEmpty());
}

void TestTlsListener::unusableFiles_data()
{
    QTest::addColumn<QString>("certificateFile");
    QTest::addColumn<QByteArray>("certificate");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("clientCaFile");
    // In the messages, %1, %2 and %3 stand for the certificate, key and client CA paths, which
    // unusableFiles fills in.
    QTest::addColumn<QString>("message");

    // Signed by the same authority, but its key does not belong to m_server's certificate.
    const Pem other = TestCertificates::makeCertificate("other", m_authority);
    QTest::newRow("no certificate file") << QStringLiteral("missing.pem") << QByteArray() << m_server.key
                                         << QString() << QStringLiteral("TlsCertificate: Cannot open file");
    // Writes the key where the certificate should be, so the file is valid PEM without a
    // certificate.
    QTest::newRow("no certificate in the file")
        << QStringLiteral("cert.pem") << m_server.key << m_server.key << QString()
        << QStringLiteral("TlsCertificate: \"%1\" holds no certificate");
    QTest::newRow("the key of another certificate")
        << QStringLiteral("cert.pem") << m_server.certificate << other.key << QString()
        << QStringLiteral("TlsKey: the key in \"%2\" does not belong to the certificate in \"%1\".");
    QTest::newRow("an encrypted key")
        << QStringLiteral("cert.pem") << m_server.certificate
        << TestCertificates::encryptedKey(m_server, "secret") << QString()
        << QStringLiteral("TlsKey: \"%2\" holds no private key that can be read "
                          "without a password");
    // Uses server.key from the class's directory as the CA file, which holds a key but no
    // certificate.
    QTest::newRow("no certificate among the client authorities")
        << QStringLiteral("cert.pem") << m_server.certificate << m_server.key << QStringLiteral("server.key")
        << QStringLiteral("TlsClientCa: \"%3\" holds no certificate");
}

// TLS stays off with a message that names the file; TCP, set as well, listens.
void TestTlsListener::unusableFiles()
{
    QFETCH(QString, certificateFile);
    QFETCH(QByteArray, certificate);
    QFETCH(QByteArray, key);
    QFETCH(QString, clientCaFile);
    QFETCH(QString, message);

    QTemporaryDir files;
    const QString certificatePath = files.filePath(certificateFile);
    const QString keyPath = files.filePath(QStringLiteral("key.pem"));
    // An empty certificate leaves the file unwritten, which is how the "missing.pem" row gets its
    // missing file.
    if (!certificate.isEmpty())
        QVERIFY(TestCertificates::writeFile(certificatePath, certificate));
    QVERIFY(TestCertificates::writeFile(keyPath, key));
    // Starts from tlsSettings for a free TLS port, then adds a TCP port and points the files at
    // this row's directory.
    Streams::ListenSettings settings = tlsSettings(false);
    settings.tcpPort = freeTcpPort();
    settings.certificateFile = certificatePath;
    settings.keyFile = keyPath;
    if (!clientCaFile.isEmpty())
        settings.clientCaFile = path(clientCaFile);
    try {
        m_reception->streams->listen(settings);
        QFAIL("unusable files were taken");
    } catch (const Util::Error &error) {
        // replace is used rather than arg, because QString::arg fills the lowest placeholder
        // present. With only %2 in the text, arg would put the certificate path where the key path
        // belongs.
        const QString expected = QString(message)
                                     .replace(QLatin1String("%1"), certificatePath)
                                     .replace(QLatin1String("%2"), keyPath)
                                     .replace(QLatin1String("%3"), settings.clientCaFile);
        // startsWith allows the error to carry more detail after the expected part.
        QVERIFY2(error.message().startsWith(expected), qPrintable(error.message()));
    }
    // The TLS failure leaves the TCP side listening, with the TLS port at 0.
    QVERIFY(m_reception->streams->isListening());
    QCOMPARE(m_reception->streams->port(Transport::Tls), quint16(0));
    TcpClient client(m_reception->streams->port(Transport::Tcp));
    QVERIFY(client.send("<13>over TCP\n"));
    QTRY_COMPARE(rawTexts(m_reception->messages), QList<QByteArray>{"<13>over TCP"});
}

QTEST_GUILESS_MAIN(TestTlsListener)
#include "tst_tlslistener.moc"
