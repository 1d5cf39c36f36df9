// Syslog over TCP and TLS as the engine both faces build applies it from
// corvane.ini: a frame gives the line a datagram gives (the daily file, the
// gate, the counts), a reload keeps the connections it does not concern, and
// what cannot start is named while UDP reception goes on.
#include "engine/core.h"
#include "engine/senderrules.h"
#include "engine/streamreception.h"
#include "insight/statistics.h"
#include "receptionfixture.h"
#include "streamclients.h"
#include "streams/streamlistener.h"
#include "syslog/listening/listener.h"
#include "syslog/listening/reception.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using StreamClients::TcpClient;

// Each case builds a real Core through start() on free ports, sends over real sockets and polls
// with QTRY, since lines arrive through the event loop.
class TestStreamReception : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void frameGivesTheDatagramsLine();
    void gateSeesTheClient();
    void reloadKeepsConnectionsItDoesNotConcern();
    void renewedCertificateIsTakenAtTheNextReload();
    void problemsAreNamedAndUdpGoesOn_data();
    void problemsAreNamedAndUdpGoesOn();
    void portFreedIsTakenAtTheNextReload();
    void forwardingToOwnTcpPortIsRefused();
    void troubleBecomesANotice();

private:
    // Overwrites corvane.ini; also used between reloads so that loadSettings reads the new text.
    void writeIni(const QByteArray &ini);
    // A core on a free UDP port, corvane.ini `ini` applied; the listener on.
    QStringList start(const QByteArray &ini);
    // The daily file for the fixed clock date, 2024-03-05; empty while the file does not exist.
    QByteArray dailyFileContent() const;
    QString iniPath() const { return m_dir->filePath(QStringLiteral("corvane.ini")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Rebuilt by each start() and destroyed in cleanup(), after the spy that watches it.
    std::unique_ptr<Engine::Core> m_core;
    // Watches m_core's linesReceived; made before loadSettings so no line emitted from then on is
    // missed.
    std::unique_ptr<QSignalSpy> m_lines;
    // The port the UDP listener uses; frames sent as datagrams go here.
    quint16 m_udpPort = 0;
};

void TestStreamReception::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestStreamReception::cleanup()
{
    m_lines.reset();
    m_core.reset();
}

void TestStreamReception::writeIni(const QByteArray &ini)
{
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
}

// Writes the file, builds the Core with a clock fixed at noon on 2024-03-05, applies the settings
// and then starts up. Only loadSettings' problems are returned.
QStringList TestStreamReception::start(const QByteArray &ini)
{
    writeIni(ini);
    m_udpPort = freeTcpPort(); // free for UDP as well, as far as these tests go
    Engine::Environment environment;
    environment.programDir = m_dir->path();
    environment.clock = [] {
        return QDateTime(QDate(2024, 3, 5), QTime(12, 0));
    };
    environment.syslogPort = m_udpPort;
    m_core = std::make_unique<Engine::Core>(environment);
    m_lines = std::make_unique<QSignalSpy>(m_core.get(), &Engine::Core::linesReceived);
    const QStringList problems = m_core->loadSettings();
    Engine::StartUpFace face;
    // Turning saving on here is what makes lines reach the daily file checked by dailyFileContent.
    face.applyConfigFile = [this](const auto &) {
        m_core->reception()->setSaving(true);
    };
    // The remaining callbacks of the face do nothing here.
    face.interval = [] {
        return QByteArray();
    };
    face.fillCheckSiteList = [](const auto &) {
    };
    m_core->startUp(face);
    return problems;
}

QByteArray TestStreamReception::dailyFileContent() const
{
    QFile file(m_dir->filePath(QStringLiteral("logfiles/syslog_5_3_24.txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One linesReceived signal can carry several lines, so the lists of all signals are joined in
// order.
static QList<QByteArray> receivedLines(const QSignalSpy &spy)
{
    QList<QByteArray> lines;
    for (const QList<QVariant> &signal : spy)
        lines += signal.first().value<QList<QByteArray>>();
    return lines;
}

// The same message over TCP and as a datagram, from the same address: the
// same line in the list and in the daily file, and both counted.
void TestStreamReception::frameGivesTheDatagramsLine()
{
    const quint16 tcpPort = freeTcpPort();
    QCOMPARE(start("[General]\nListenTcp=" + QByteArray::number(tcpPort) + "\n"), QStringList());
    // The listener reports the port given by ListenTcp.
    QCOMPARE(m_core->streams()->listener()->port(Streams::Transport::Tcp), tcpPort);

    const QByteArray message("<34>Oct 11 22:14:15 router1 su: 'su root' failed");
    TcpClient client(tcpPort);
    // The frame is ended by a newline, with no length before it.
    QVERIFY(client.send(message + '\n'));
    QTRY_COMPARE(receivedLines(*m_lines).size(), 1);
    QVERIFY(sendDatagramTo(m_udpPort, message));
    QTRY_COMPARE(receivedLines(*m_lines).size(), 2);

    const QList<QByteArray> lines = receivedLines(*m_lines);
    // The TCP frame and the datagram yield the same line.
    QCOMPARE(lines.at(0), lines.at(1));
    QVERIFY2(lines.at(0).endsWith(message), lines.at(0).constData());
    // Polled because writing may lag behind the signal; each line is followed by CR LF.
    QTRY_COMPARE(dailyFileContent(), lines.at(0) + "\r\n" + lines.at(1) + "\r\n");
    QCOMPARE(m_core->statistics().totalLines(), 2);
}

// AllowedSenders names another address than the client's loopback, so its frame is counted as
// ignored and gives no line.
void TestStreamReception::gateSeesTheClient()
{
    const quint16 tcpPort = freeTcpPort();
    QCOMPARE(start("[General]\nListenTcp=" + QByteArray::number(tcpPort) + "\nAllowedSenders=192.0.2.1\n"),
             QStringList());
    TcpClient client(tcpPort);
    QVERIFY(client.send("<13>from a sender not allowed\n"));
    QTRY_COMPARE(m_core->senders()->ignoredCount(), quint64(1));
    // Checked once ignoredCount is 1, so the frame has already been handled.
    QVERIFY(m_lines->isEmpty());
}

// What SIGHUP does without a window: an unchanged ListenTcp leaves its
// connections open; a new port closes them and listens there.
void TestStreamReception::reloadKeepsConnectionsItDoesNotConcern()
{
    const quint16 tcpPort = freeTcpPort();
    const QByteArray ini = "[General]\nListenTcp=" + QByteArray::number(tcpPort) + "\n";
    QCOMPARE(start(ini), QStringList());
    TcpClient client(tcpPort);
    QVERIFY(client.send("<13>before\n"));
    QTRY_COMPARE(receivedLines(*m_lines).size(), 1);

    // An unrelated key changes; the same client can still send after the reload.
    writeIni(ini + "KeepDays=30\n");
    QCOMPARE(m_core->loadSettings(), QStringList());
    QVERIFY(client.send("<13>after\n"));
    QTRY_COMPARE(receivedLines(*m_lines).size(), 2);
    QVERIFY(receivedLines(*m_lines).last().endsWith("<13>after"));

    const quint16 newPort = freeTcpPort();
    writeIni("[General]\nListenTcp=" + QByteArray::number(newPort) + "\n");
    QCOMPARE(m_core->loadSettings(), QStringList());
    // A new ListenTcp port closes the existing connection.
    QVERIFY(client.closedByServer(5000));
    TcpClient newClient(newPort);
    QVERIFY(newClient.send("<13>on the new port\n"));
    QTRY_COMPARE(receivedLines(*m_lines).size(), 3);

    // Without ListenTcp the connection closes and nothing listens on TCP.
    writeIni("[General]\n");
    QCOMPARE(m_core->loadSettings(), QStringList());
    QVERIFY(newClient.closedByServer(5000));
    QVERIFY(!m_core->streams()->listener()->isListening());
}

// A certificate renewed under the same file name restarts TLS at the reload;
// until then, and while nothing changes, its connections stay.
void TestStreamReception::renewedCertificateIsTakenAtTheNextReload()
{
    const TestCertificates::Pem authority = TestCertificates::makeAuthority("Test authority");
    const TestCertificates::Pem server = TestCertificates::makeCertificate("localhost", authority);
    QVERIFY(TestCertificates::writeFile(m_dir->filePath(QStringLiteral("cert.pem")), server.certificate));
    QVERIFY(TestCertificates::writeFile(m_dir->filePath(QStringLiteral("key.pem")), server.key));
    const quint16 tlsPort = freeTcpPort();
    QCOMPARE(start("[General]\nListenTls=" + QByteArray::number(tlsPort) +
                   "\nTlsCertificate=cert.pem\nTlsKey=key.pem\n"),
             QStringList());
    StreamClients::TlsClient client(tlsPort, authority);
    QVERIFY(client.isConnected());
    QVERIFY(client.send("<13>over TLS\n"));
    QTRY_COMPARE(receivedLines(*m_lines).size(), 1);
    // A reload with unchanged certificate files keeps the TLS connection open.
    QCOMPARE(m_core->loadSettings(), QStringList());
    QVERIFY(client.send("<13>after a reload\n"));
    QTRY_COMPARE(receivedLines(*m_lines).size(), 2);

    const TestCertificates::Pem renewed = TestCertificates::makeCertificate("localhost", authority);
    QVERIFY(TestCertificates::writeFile(m_dir->filePath(QStringLiteral("cert.pem")), renewed.certificate));
    QVERIFY(TestCertificates::writeFile(m_dir->filePath(QStringLiteral("key.pem")), renewed.key));
    // The files now hold a new certificate and key under the same names; this reload closes the
    // old connection.
    QCOMPARE(m_core->loadSettings(), QStringList());
    QVERIFY(client.closedByServer(5000));
    // A new client connects and trusts the renewed certificate through the same authority.
    StreamClients::TlsClient renewedClient(tlsPort, authority);
    QVERIFY(renewedClient.isConnected());
    QVERIFY(renewedClient.send("<13>with the renewed certificate\n"));
    QTRY_COMPARE(receivedLines(*m_lines).size(), 3);
}

void TestStreamReception::problemsAreNamedAndUdpGoesOn_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("problem"); // %1: corvane.ini, %2: the port in use, %3: the program directory
    // The four rows cover: the port held by another socket, a value that is no number, ListenTls
    // without TlsCertificate and TlsKey, and a certificate file that is not there. Each expected
    // text is a prefix of the reported problem.
    QTest::newRow("a port in use")
        << QByteArray("ListenTcp=%2")
        << QStringLiteral("ListenTcp in %1: Could not listen on TCP port %2. Address and port are already in "
                          "use. Syslog over TCP is not received.");
    QTest::newRow("a port that is no number")
        << QByteArray("ListenTcp=51x")
        << QStringLiteral(
               "ListenTcp in %1: \"51x\" is not a port number (1 to 65535). Syslog over TCP is not "
               "received.");
    QTest::newRow("TLS without its files")
        << QByteArray("ListenTls=%2")
        << QStringLiteral("ListenTls in %1 needs TlsCertificate and TlsKey: the files of this computer's "
                          "certificate and of its key (PEM). Syslog over TLS is not received.");
    QTest::newRow("a certificate file that is not there")
        << QByteArray("ListenTls=%2\nTlsCertificate=missing.pem\nTlsKey=key.pem")
        << QStringLiteral("TlsCertificate in %1: Cannot open file \"%3/missing.pem\"");
}

void TestStreamReception::problemsAreNamedAndUdpGoesOn()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, problem);
    // Held by another program for the whole case.
    const int squatter = ::socket(AF_INET, SOCK_STREAM, 0);
    // A zeroed address binds to any local address on port 0, so the system picks a free port,
    // which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    QVERIFY(::bind(squatter, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(squatter, 1) == 0);
    socklen_t length = sizeof address;
    ::getsockname(squatter, reinterpret_cast<sockaddr *>(&address), &length);
    const QByteArray port = QByteArray::number(ntohs(address.sin_port));

    // The row's %2 becomes that port; the socket is closed only after start(), so the port is
    // still taken while the Core tries it.
    const QStringList problems = start("[General]\n" + ini.replace("%2", port) + "\n");
    ::close(squatter);
    QCOMPARE(problems.size(), 1);
    const QString expected = problem.replace(QLatin1String("%1"), iniPath())
                                 .replace(QLatin1String("%2"), QString::fromLatin1(port))
                                 .replace(QLatin1String("%3"), m_dir->path());
    // Compared as a prefix because the problem can go on past the expected text, as for the
    // missing file.
    QVERIFY2(problems.first().startsWith(expected), qPrintable(problems.first()));
    QVERIFY(problems.first().endsWith(QStringLiteral("is not received.")));

    // The TCP or TLS failure leaves UDP reception running, and a datagram still yields a line.
    QVERIFY(m_core->listener()->isActive());
    QVERIFY(sendDatagramTo(m_udpPort, "<13>over UDP all the same"));
    QTRY_COMPARE(receivedLines(*m_lines).size(), 1);
}

// A reload tries again what could not start, though the file did not change.
void TestStreamReception::portFreedIsTakenAtTheNextReload()
{
    const int squatter = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    QVERIFY(::bind(squatter, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(squatter, 1) == 0);
    socklen_t length = sizeof address;
    ::getsockname(squatter, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 port = ntohs(address.sin_port);
    // While the port is held, starting reports exactly one problem.
    QCOMPARE(start("[General]\nListenTcp=" + QByteArray::number(port) + "\n").size(), 1);
    ::close(squatter);

    // After the port is released, reloading the unchanged file reports nothing and the listener
    // now takes the port.
    QCOMPARE(m_core->loadSettings(), QStringList());
    TcpClient client(port);
    QVERIFY(client.send("<13>now it listens\n"));
    QTRY_COMPARE(receivedLines(*m_lines).size(), 1);
}

// Corvane's own TCP port as the forwarding target would send every line round again.
void TestStreamReception::forwardingToOwnTcpPortIsRefused()
{
    const QByteArray tcpPort = QByteArray::number(freeTcpPort());
    const QStringList problems =
        start("[General]\nListenTcp=" + tcpPort + "\nForwardTo=tcp://127.0.0.1:" + tcpPort + "\n");
    // ListenTcp and the forward target name the same port on loopback, so the forwarder is
    // refused.
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().startsWith(QStringLiteral("ForwardTo in ")), qPrintable(problems.first()));
    QVERIFY(!m_core->senders()->forwarder());

    // Listening elsewhere, the same target is taken. (A port probed free may
    // be the one just probed again while the listener holds it for IPv4 alone.)
    QByteArray otherPort = tcpPort;
    while (otherPort == tcpPort)
        otherPort = QByteArray::number(freeTcpPort());
    writeIni("[General]\nListenTcp=" + otherPort + "\nForwardTo=tcp://127.0.0.1:" + tcpPort + "\n");
    const QStringList after = m_core->loadSettings();
    // On failure the joined problems are printed.
    QVERIFY2(after.isEmpty(), qPrintable(after.join(QLatin1Char('\n'))));
    // With the listener on another port, the same target gives a forwarder.
    QVERIFY(m_core->senders()->forwarder());
}

// The status strip and standard error both show the engine's notices.
void TestStreamReception::troubleBecomesANotice()
{
    const quint16 tcpPort = freeTcpPort();
    QCOMPARE(start("[General]\nListenTcp=" + QByteArray::number(tcpPort) + "\n"), QStringList());
    QSignalSpy notices(m_core->streams(), &Engine::StreamReception::noticesChanged);
    TcpClient client(tcpPort);
    // The frame starts with a length of 10^12, which is too large, so it is read as a plain line
    // and counted in a notice.
    QVERIFY(client.send("1000000000000 <13>a length of 10^12\n"));
    QTRY_COMPARE(m_core->streams()->notices(),
                 QStringList{QStringLiteral("1 TCP frame with a bad length read as a line")});
    // noticesChanged fires once for this frame.
    QCOMPARE(notices.size(), 1);
    QTRY_COMPARE(receivedLines(*m_lines).size(), 1);
    // The line keeps the whole text, including the length it began with.
    QVERIFY(receivedLines(*m_lines).first().endsWith("1000000000000 <13>a length of 10^12"));
}

QTEST_GUILESS_MAIN(TestStreamReception)
#include "tst_streamreception.moc"
