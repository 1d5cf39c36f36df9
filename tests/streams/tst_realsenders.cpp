// Real senders against the stream listener: util-linux logger over TCP in
// both framings, and rsyslog forwarding over TLS with a client certificate.
// What each sends must give the same messages as the same text sent as a
// datagram. When the test may (root), it runs in a network namespace of its
// own, so no port of the machine is touched; a test whose tool is missing is
// skipped.
#include "receptionfixture.h"
#include "testcertificates.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using Streams::Transport;
using TestCertificates::Pem;

namespace {

// A network namespace of this thread's own with its loopback up; the threads
// and programs started from here on share it. False when the system does not
// allow it (not root).
bool enterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = ::ioctl(probe, SIOCGIFFLAGS, &loopback) == 0 &&
                    (loopback.ifr_flags |= IFF_UP, ::ioctl(probe, SIOCSIFFLAGS, &loopback) == 0);
    ::close(probe);
    return up;
}

QByteArray describe(const Syslog::SyslogMessage &message)
{
    return QByteArray::number(message.Pri) + '|' + message.Hostname + '|' + message.SenderAddress + '|' +
           message.RawText;
}

// Runs `program` with `arguments` to its end; its exit code, -1 when it did not run.
int run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

const QString rsyslogd = QStringLiteral("/usr/sbin/rsyslogd");

bool rsyslogHasOpenSsl()
{
    for (const char *directory : {"/usr/lib/x86_64-linux-gnu/rsyslog", "/usr/lib/aarch64-linux-gnu/rsyslog",
                                  "/usr/lib/rsyslog", "/usr/lib64/rsyslog"}) {
        if (QFile::exists(QLatin1String(directory) + QStringLiteral("/lmnsd_ossl.so")))
            return true;
    }
    return false;
}

} // namespace

class TestRealSenders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void loggerOverTcp_data();
    void loggerOverTcp();
    void rsyslogOverTls();

private:
    std::unique_ptr<ReceptionFixture> m_reception;
};

void TestRealSenders::initTestCase()
{
    if (!enterPrivateNetwork())
        qInfo("no network namespace of its own (not root): the test uses the machine's loopback");
}

void TestRealSenders::init()
{
    m_reception = std::make_unique<ReceptionFixture>();
    m_reception->listener->setActive(true);
}

void TestRealSenders::cleanup()
{
    m_reception.reset();
}

void TestRealSenders::loggerOverTcp_data()
{
    QTest::addColumn<QStringList>("framing");
    QTest::newRow("octet counting") << QStringList{QStringLiteral("--tcp"), QStringLiteral("--octet-count")};
    QTest::newRow("line feeds") << QStringList{QStringLiteral("--tcp")};
}

// RFC 5424 without its time stamp, so both runs of logger send the same bytes.
void TestRealSenders::loggerOverTcp()
{
    QFETCH(QStringList, framing);
    const QString logger = QStandardPaths::findExecutable(QStringLiteral("logger"));
    if (logger.isEmpty())
        QSKIP("logger (util-linux) is not installed");
    Streams::ListenSettings settings;
    settings.tcpPort = freeTcpPort();
    m_reception->streams->listen(settings);
    const QStringList common{QStringLiteral("-n"),
                             QStringLiteral("127.0.0.1"),
                             QStringLiteral("--rfc5424=notime,notq"),
                             QStringLiteral("-t"),
                             QStringLiteral("corvane-test"),
                             QStringLiteral("-p"),
                             QStringLiteral("local3.warning"),
                             QStringLiteral("DROP IN=ppp0 SRC=203.0.113.7 caf\xc3\xa9")};
    QCOMPARE(run(logger, QStringList{QStringLiteral("--udp"), QStringLiteral("-P"),
                                     QString::number(m_reception->udpPort)} +
                             common),
             0);
    QTRY_COMPARE(m_reception->messages.size(), 1);
    QCOMPARE(
        run(logger, framing + QStringList{QStringLiteral("-P"), QString::number(settings.tcpPort)} + common),
        0);
    QTRY_COMPARE(m_reception->messages.size(), 2);
    QCOMPARE(describe(m_reception->messages[1]), describe(m_reception->messages[0]));
    QVERIFY(m_reception->messages[0].RawText.contains("corvane-test"));
}

// rsyslog takes each line in over UDP and forwards it three ways: as a
// datagram, and over TLS in both framings, showing the certificate that the
// listener requires. Each line must give three equal messages.
void TestRealSenders::rsyslogOverTls()
{
    if (!QFile::exists(rsyslogd) || !rsyslogHasOpenSsl())
        QSKIP("rsyslog with its OpenSSL driver (rsyslog-openssl) is not installed");
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const auto file = [&](const char *name) {
        return directory.filePath(QLatin1String(name));
    };
    const Pem authority = TestCertificates::makeAuthority("Test authority");
    const Pem server = TestCertificates::makeCertificate("localhost", authority);
    const Pem client = TestCertificates::makeCertificate("rsyslog", authority);
    QVERIFY(TestCertificates::writeFile(file("ca.pem"), authority.certificate));
    QVERIFY(TestCertificates::writeFile(file("server.pem"), server.certificate));
    QVERIFY(TestCertificates::writeFile(file("server.key"), server.key));
    QVERIFY(TestCertificates::writeFile(file("client.pem"), client.certificate));
    QVERIFY(TestCertificates::writeFile(file("client.key"), client.key));

    Streams::ListenSettings settings;
    settings.tlsPort = freeTcpPort();
    settings.certificateFile = file("server.pem");
    settings.keyFile = file("server.key");
    settings.clientCaFile = file("ca.pem");
    m_reception->streams->listen(settings);

    const quint16 inputPort = freeTcpPort(); // free for UDP as well, as far as this test goes
    const QString tlsAction =
        QStringLiteral(
            "action(type=\"omfwd\" target=\"127.0.0.1\" port=\"%1\" protocol=\"tcp\" StreamDriver=\"ossl\" "
            "StreamDriverMode=\"1\" StreamDriverAuthMode=\"x509/name\" "
            "StreamDriverPermittedPeers=\"localhost\" template=\"RSYSLOG_TraditionalForwardFormat\" %2)\n")
            .arg(settings.tlsPort);
    const QString configuration =
        QStringLiteral("global(workDirectory=\"%1\" defaultNetstreamDriver=\"ossl\" "
                       "defaultNetstreamDriverCAFile=\"%2\" defaultNetstreamDriverCertFile=\"%3\" "
                       "defaultNetstreamDriverKeyFile=\"%4\")\n"
                       "module(load=\"imudp\")\n"
                       "input(type=\"imudp\" address=\"127.0.0.1\" port=\"%5\")\n"
                       "if $rawmsg contains \"corvane-tls-test\" then {\n"
                       "action(type=\"omfwd\" target=\"127.0.0.1\" port=\"%6\" protocol=\"udp\" "
                       "template=\"RSYSLOG_TraditionalForwardFormat\")\n")
            .arg(directory.path(), file("ca.pem"), file("client.pem"), file("client.key"))
            .arg(inputPort)
            .arg(m_reception->udpPort) +
        tlsAction.arg(QString()) + tlsAction.arg(QStringLiteral("TCP_Framing=\"octet-counted\"")) +
        QStringLiteral("}\n");
    QVERIFY(TestCertificates::writeFile(file("rsyslog.conf"), configuration.toUtf8()));

    QProcess rsyslog;
    rsyslog.setProcessChannelMode(QProcess::ForwardedChannels);
    rsyslog.start(rsyslogd, {QStringLiteral("-n"), QStringLiteral("-f"), file("rsyslog.conf"),
                             QStringLiteral("-i"), file("rsyslogd.pid")});
    QVERIFY(rsyslog.waitForStarted());
    const auto stopRsyslog = qScopeGuard([&] {
        rsyslog.terminate();
        if (!rsyslog.waitForFinished(5000))
            rsyslog.kill();
    });

    // rsyslog is ready once the first line came through all three ways.
    const auto send = [inputPort](const QByteArray &line) {
        return sendDatagramTo(inputPort, line);
    };
    const QByteArray probe = "<29>Oct 11 22:14:15 router1 corvane-tls-test: ready";
    QTRY_VERIFY_WITH_TIMEOUT((send(probe), m_reception->messages.size() >= 3), 20000);
    QTRY_COMPARE(m_reception->streams->counts().openConnections, 2);
    constexpr int Lines = 50;
    for (int i = 0; i < Lines; ++i)
        QVERIFY(send("<29>Oct 11 22:14:15 router1 corvane-tls-test: line " + QByteArray::number(i) +
                     " caf\xe9 DPT=22"));
    QMap<QByteArray, int> copies;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            copies.clear();
            for (const Syslog::SyslogMessage &message : std::as_const(m_reception->messages)) {
                if (message.RawText.contains(" line "))
                    ++copies[describe(message)];
            }
            return copies.size() == Lines &&
                   std::all_of(copies.cbegin(), copies.cend(), [](int n) { return n >= 3; });
        }(),
        20000);
    for (auto copy = copies.cbegin(); copy != copies.cend(); ++copy)
        QCOMPARE(copy.value(), 3);
    QCOMPARE(m_reception->streams->counts().tlsFailures, quint64(0));
}

QTEST_GUILESS_MAIN(TestRealSenders)
#include "tst_realsenders.moc"
