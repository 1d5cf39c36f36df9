// The forwarding test of the settings: one line sent once to a real receiver
// on loopback (UDP, TCP, TLS with the test's own authority), and the reason
// when it cannot go: a closed port, an unknown host, an authority not trusted,
// Corvane itself.
#include "forward/forwardprobe.h"
#include "receivers.h"
#include "testpki.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/socket.h>
#include <unistd.h>

using Forward::ForwardProbe;
using Forward::ForwardTarget;
using Forward::LinkSettings;
using Forward::Transport;
using TestReceivers::StreamReceiver;
using TestReceivers::UdpReceiver;

Q_DECLARE_METATYPE(Transport)

namespace {

const QByteArray Line = "<14>Corvane: test line from Preferences";

// A TCP port on 127.0.0.1 that nothing listens on.
quint16 closedTcpPort()
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = TestReceivers::loopback(0);
    ::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const quint16 port = TestReceivers::localPort(descriptor);
    ::close(descriptor);
    return port;
}

} // namespace

class TestForwardProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineIsDelivered_data();
    void lineIsDelivered();
    void reasonWhenNotDelivered_data();
    void reasonWhenNotDelivered();
    void aNewProbeReplacesTheOneAtWork();
};

void TestForwardProbe::lineIsDelivered_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::newRow("udp") << Transport::Udp;
    QTest::newRow("tcp") << Transport::Tcp;
    QTest::newRow("tls") << Transport::Tls;
}

void TestForwardProbe::lineIsDelivered()
{
    QFETCH(Transport, transport);
    QTemporaryDir directory;
    const TestPki::Files pki = TestPki::create(directory.path(), {}, {QStringLiteral("127.0.0.1")});
    QVERIFY2(pki.problem.isEmpty(), qPrintable(pki.problem));
    UdpReceiver udp;
    StreamReceiver tcp;
    StreamReceiver tls({pki.serverCertificate, pki.serverKey});
    const quint16 port =
        transport == Transport::Udp ? udp.port() : (transport == Transport::Tcp ? tcp.port() : tls.port());
    const auto received = [&] {
        if (transport == Transport::Udp)
            return udp.received();
        return transport == Transport::Tcp ? tcp.frames() : tls.frames();
    };

    ForwardProbe probe;
    QSignalSpy finished(&probe, &ForwardProbe::finished);
    LinkSettings settings;
    settings.caFile = pki.caCertificate;
    probe.start(ForwardTarget{transport, "127.0.0.1", port}, settings, Line);
    // The TLS receiver shakes hands only while it is looked at.
    QTRY_COMPARE(received(), QList<QByteArray>{Line});
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toString(), QString());
    QVERIFY(!probe.isRunning());
}

void TestForwardProbe::reasonWhenNotDelivered_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("trustOwnAuthority");
    QTest::addColumn<QString>("reason");

    QTest::newRow("closed port") << QStringLiteral("tcp://127.0.0.1:%1").arg(closedTcpPort()) << true
                                 << QStringLiteral("Connection refused");
    QTest::newRow("unknown host") << QStringLiteral("tcp://no-such-host.invalid:514") << true << QString();
    QTest::newRow("authority not trusted")
        << QStringLiteral("tls://127.0.0.1:%1") << false << QStringLiteral("certificate");
    QTest::newRow("Corvane itself") << QStringLiteral("udp://localhost:5514") << true
                                    << QStringLiteral("leads back to Corvane itself");
}

void TestForwardProbe::reasonWhenNotDelivered()
{
    QFETCH(QString, target);
    QFETCH(bool, trustOwnAuthority);
    QFETCH(QString, reason);
    QTemporaryDir directory;
    const TestPki::Files pki = TestPki::create(directory.path(), {}, {QStringLiteral("127.0.0.1")});
    QVERIFY2(pki.problem.isEmpty(), qPrintable(pki.problem));
    StreamReceiver tls({pki.serverCertificate, pki.serverKey});
    if (target.contains(QLatin1String("%1")))
        target = target.arg(tls.port());

    ForwardProbe probe;
    QSignalSpy finished(&probe, &ForwardProbe::finished);
    LinkSettings settings;
    settings.caFile = trustOwnAuthority ? pki.caCertificate : QString();
    settings.ownEndpoints = {{Transport::Udp, 5514}};
    probe.start(*Forward::parseForwardTarget(target), settings, Line);
    // A resolver may take its time over an unknown host.
    QTRY_VERIFY_WITH_TIMEOUT((tls.frames(), !finished.isEmpty()), 30000);
    const QString failure = finished.first().first().toString();
    QVERIFY2(!failure.isEmpty(), "reported as delivered");
    QVERIFY2(failure.contains(reason, Qt::CaseInsensitive), qPrintable(failure));
    QVERIFY(tls.frames().isEmpty());
}

// The answer of the probe replaced is never reported; the new one is.
void TestForwardProbe::aNewProbeReplacesTheOneAtWork()
{
    StreamReceiver receiver;
    ForwardProbe probe;
    QSignalSpy finished(&probe, &ForwardProbe::finished);
    probe.start(ForwardTarget{Transport::Tcp, "127.0.0.1", closedTcpPort()}, {}, Line);
    probe.start(ForwardTarget{Transport::Tcp, "127.0.0.1", receiver.port()}, {}, Line);
    QTRY_COMPARE(receiver.frames(), QList<QByteArray>{Line});
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toString(), QString());
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
}

QTEST_GUILESS_MAIN(TestForwardProbe)
#include "tst_forwardprobe.moc"
