// Forwarding end to end to real receivers from the distribution: rsyslog's
// imtcp (octet counting, and TLS through its GnuTLS driver) and syslog-ng's
// network() (line feeds) and syslog() (octet counting) sources. 100,000 lines
// each, none lost, none altered; in RFC 5424 form, what the receiver parsed
// out of them; and a receiver away for a while with Corvane restarted
// meanwhile. Each runs in a network of the test's own.
//
// A test whose receiver is not there, or that cannot have a network of its
// own (it needs root), is skipped, and the program then ends with status 77.
#include "forward/forwarder.h"
#include "peerreceiver.h"
#include "privatenetwork.h"
#include "testpki.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>
#include <optional>

using Forward::Forwarder;
using Forward::ReceivedDatagram;
using Kind = PeerReceiver::Kind;
using State = Forwarder::Status::State;

namespace {

bool skipped = false;

#define SKIP_PEER(reason)                                                                                    \
    do {                                                                                                     \
        skipped = true;                                                                                      \
        QSKIP(qPrintable(reason));                                                                           \
    } while (false)

constexpr int Lines = 100'000;
constexpr quint16 Port = 10514;
const QByteArray Sender = QByteArrayLiteral("192.168.1.1");

// rsyslog's imtcp; `extra` goes into its module line (a stream driver).
QString rsyslogConfiguration(const QString &global, const QString &module, const QString &temp)
{
    return QStringLiteral("global(workDirectory=\"@DIR@/work\" %1)\n"
                          "module(load=\"imtcp\" %2)\n"
                          "input(type=\"imtcp\" port=\"%3\" address=\"127.0.0.1\")\n"
                          "template(name=\"out\" type=\"string\" string=\"%4\\n\")\n"
                          "action(type=\"omfile\" file=\"@OUTPUT@\" template=\"out\")\n")
        .arg(global, module)
        .arg(Port)
        .arg(temp);
}

// syslog-ng with one source, `source` its driver and options.
QString syslogNgConfiguration(const QString &source, const QString &temp)
{
    return QStringLiteral("@version: 3.38\n"
                          "options { keep-hostname(yes); stats-freq(0); log-msg-size(65536); };\n"
                          "source s_in { %1; };\n"
                          "destination d_out { file(\"@OUTPUT@\" template(\"%2\\n\")); };\n"
                          "log { source(s_in); destination(d_out); };\n")
        .arg(source, temp);
}

// Router lines of many kinds and lengths, numbered, in printable ASCII and
// UTF-8 (receivers write control characters as escapes).
QList<QByteArray> routerLines(int count)
{
    static const char *const programs[] = {"kernel", "dnsmasq[812]", "dropbear[1204]", "hostapd",
                                           "udhcpc[77]"};
    static const char *const texts[] = {
        "DROP IN=ppp0 OUT= MAC= SRC=203.0.113.7 DST=198.51.100.2 LEN=60 PROTO=TCP SPT=51234 DPT=22",
        "query[A] example.org from 192.168.1.20", "Grüße aus dem Keller, 20 € gespart",
        "wlan0: STA associated", "lease of 192.168.1.20 obtained, lease time 86400"};
    QList<QByteArray> lines;
    lines.reserve(count);
    quint32 random = 12345;
    for (int i = 0; i < count; ++i) {
        random = random * 1103515245 + 12345;
        const int pri = int(random >> 8) % 192;
        const int kind = int(random >> 16) % 5;
        QByteArray line = "<" + QByteArray::number(pri) + ">Jul  1 12:" + QByteArray::number(10 + i / 6000) +
                          ":" + QByteArray::number(10 + i / 100 % 50) + " router " + programs[kind] +
                          ": seq=" + QByteArray::number(i) + " " + texts[(random >> 20) % 5];
        line.append(QByteArray(int(random >> 24) % 4 == 0 ? int(random % 600) : 0, 'x'));
        lines.append(line);
    }
    return lines;
}

QList<ReceivedDatagram> datagrams(const QList<QByteArray> &lines, qint64 receivedMsecs)
{
    QList<ReceivedDatagram> received;
    received.reserve(lines.size());
    for (const QByteArray &line : lines)
        received.append(ReceivedDatagram{line, Sender, receivedMsecs});
    return received;
}

Forward::ForwarderOptions options(const QString &queueDirectory)
{
    Forward::ForwarderOptions options;
    options.firstRetry = std::chrono::milliseconds(20);
    options.longestRetry = std::chrono::milliseconds(500);
    options.queueDirectory = queueDirectory;
    options.timeZone = QTimeZone(2 * 3600);
    return options;
}

// A flood's pace: a thousand lines every 50 ms, 20,000 a second, twice what
// the busiest routers send for long. What rate forwarding keeps up with is the
// benchmark's question (bench/run-setting); here the receivers must get every
// line unaltered, also when other tests load the machine and the forwarding
// thread waits its turn. An unoptimised build with address checks runs
// several times slower: there the flood comes at half that pace.
#if defined(__SANITIZE_ADDRESS__)
constexpr int MsecsPerThousandLines = 100;
#else
constexpr int MsecsPerThousandLines = 50;
#endif

// Forwards `lines` as a flood reaches Corvane, while the event loop runs.
void forwardAll(Forwarder &forwarder, const QList<QByteArray> &lines, qint64 receivedMsecs)
{
    QElapsedTimer clock;
    clock.start();
    for (qsizetype at = 0; at < lines.size(); at += 1000) {
        forwarder.forward(datagrams(lines.mid(at, 1000), receivedMsecs));
        QTest::qWait(int(std::max<qint64>(0, (at / 1000 + 1) * MsecsPerThousandLines - clock.elapsed())));
    }
}

} // namespace

class TestPeers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rsyslogOctetCounted();
    void rsyslogTls();
    void syslogNgLineFeeds();
    void syslogNgOctetCounted();
    void rfc5424Parsed_data();
    void rfc5424Parsed();
    void receiverAwayWithARestart();

private:
    // Why the receiver cannot run here, or empty.
    QString missing(Kind kind) const;
    // Starts `receiver`, forwards `lines` to it and checks that it wrote `expected`.
    void deliver(PeerReceiver &receiver, Forward::ForwardTarget target,
                 const Forward::ForwarderOptions &options, const QList<QByteArray> &lines,
                 const QList<QByteArray> &expected);

    std::optional<PrivateNetwork> m_network;
};

// The network must be the test thread's before any thread or process starts.
void TestPeers::initTestCase()
{
    m_network.emplace();
}

QString TestPeers::missing(Kind kind) const
{
    if (!m_network->problem().isEmpty())
        return m_network->problem();
    return PeerReceiver::find(kind).problem;
}

void TestPeers::deliver(PeerReceiver &receiver, Forward::ForwardTarget target,
                        const Forward::ForwarderOptions &options, const QList<QByteArray> &lines,
                        const QList<QByteArray> &expected)
{
    const QString problem = receiver.start(Port);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    Forwarder forwarder(std::move(target), options);
    QElapsedTimer timer;
    timer.start();
    forwardAll(forwarder, lines, QDateTime::currentMSecsSinceEpoch());
    QTRY_VERIFY2_WITH_TIMEOUT(receiver.lines().size() == expected.size(),
                              qPrintable(QStringLiteral("%1 lines arrived, %2 were not forwarded")
                                             .arg(receiver.lines().size())
                                             .arg(forwarder.overflowCount())),
                              60'000);
    qInfo("%lld lines in %lld ms", qlonglong(lines.size()), timer.elapsed());
    QCOMPARE(forwarder.overflowCount(), quint64(0));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (receiver.lines()[i] != expected[i])
            QFAIL(
                qPrintable(QStringLiteral("line %1 arrived as\n%2\ninstead of\n%3")
                               .arg(i)
                               .arg(QString::fromUtf8(receiver.lines()[i]), QString::fromUtf8(expected[i]))));
    }
}

void TestPeers::rsyslogOctetCounted()
{
    if (const QString problem = missing(Kind::Rsyslog); !problem.isEmpty())
        SKIP_PEER(problem);
    PeerReceiver receiver(Kind::Rsyslog,
                          rsyslogConfiguration(QString(), QString(), QStringLiteral("%rawmsg%")));
    QTemporaryDir queue;
    const QList<QByteArray> lines = routerLines(Lines);
    deliver(receiver, {Forward::Transport::Tcp, "127.0.0.1", Port}, options(queue.path()), lines, lines);
}

void TestPeers::rsyslogTls()
{
    if (const QString problem = missing(Kind::Rsyslog); !problem.isEmpty())
        SKIP_PEER(problem);
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/rsyslog/lmnsd_gtls.so")) &&
        !QFileInfo::exists(QStringLiteral("/usr/lib/rsyslog/lmnsd_gtls.so")))
        SKIP_PEER(QStringLiteral("rsyslog's GnuTLS driver (rsyslog-gnutls) is not installed"));
    QTemporaryDir certificates;
    const TestPki::Files pki =
        TestPki::create(certificates.path(), {QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")});
    QVERIFY2(pki.problem.isEmpty(), qPrintable(pki.problem));
    PeerReceiver receiver(
        Kind::Rsyslog,
        rsyslogConfiguration(QStringLiteral("DefaultNetstreamDriverCAFile=\"%1\" "
                                            "DefaultNetstreamDriverCertFile=\"%2\" "
                                            "DefaultNetstreamDriverKeyFile=\"%3\"")
                                 .arg(pki.caCertificate, pki.serverCertificate, pki.serverKey),
                             QStringLiteral("StreamDriver.Name=\"gtls\" StreamDriver.Mode=\"1\" "
                                            "StreamDriver.AuthMode=\"anon\""),
                             QStringLiteral("%rawmsg%")));
    QTemporaryDir queue;
    Forward::ForwarderOptions tls = options(queue.path());
    tls.caFile = pki.caCertificate;
    const QList<QByteArray> lines = routerLines(Lines);
    deliver(receiver, {Forward::Transport::Tls, "localhost", Port}, tls, lines, lines);
}

void TestPeers::syslogNgLineFeeds()
{
    if (const QString problem = missing(Kind::SyslogNg); !problem.isEmpty())
        SKIP_PEER(problem);
    PeerReceiver receiver(Kind::SyslogNg,
                          syslogNgConfiguration(QStringLiteral("network(ip(\"127.0.0.1\") port(%1) "
                                                               "transport(\"tcp\") flags(no-parse))")
                                                    .arg(Port),
                                                QStringLiteral("${MSG}")));
    QTemporaryDir queue;
    Forward::ForwarderOptions lineFeeds = options(queue.path());
    lineFeeds.framing = Forward::Framing::LineFeed;
    QList<QByteArray> lines = routerLines(Lines);
    QList<QByteArray> expected = lines;
    // Line feeds inside a line, and the one many routers end a line with.
    for (int i = 7; i < Lines; i += 1000) {
        lines[i] += "\nsecond line\n\nfourth";
        expected[i] += "#012second line#012#012fourth";
        lines[i + 1] += "\n";
    }
    deliver(receiver, {Forward::Transport::Tcp, "127.0.0.1", Port}, lineFeeds, lines, expected);
}

void TestPeers::syslogNgOctetCounted()
{
    if (const QString problem = missing(Kind::SyslogNg); !problem.isEmpty())
        SKIP_PEER(problem);
    PeerReceiver receiver(Kind::SyslogNg,
                          syslogNgConfiguration(QStringLiteral("syslog(ip(\"127.0.0.1\") port(%1) "
                                                               "transport(\"tcp\") flags(no-parse))")
                                                    .arg(Port),
                                                QStringLiteral("${MSG}")));
    QTemporaryDir queue;
    const QList<QByteArray> lines = routerLines(Lines);
    deliver(receiver, {Forward::Transport::Tcp, "127.0.0.1", Port}, options(queue.path()), lines, lines);
}

void TestPeers::rfc5424Parsed_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("rsyslog") << Kind::Rsyslog;
    QTest::newRow("syslog-ng") << Kind::SyslogNg;
}

// The receivers' RFC 5424 parsers find host, program, process, message, time
// and the sender where they belong.
void TestPeers::rfc5424Parsed()
{
    QFETCH(Kind, kind);
    if (const QString problem = missing(kind); !problem.isEmpty())
        SKIP_PEER(problem);
    const bool rsyslog = kind == Kind::Rsyslog;
    const QString fields =
        rsyslog ? QStringLiteral("%hostname%|%app-name%|%procid%|%msg%|%timereported:::date-rfc3339%|"
                                 "%structured-data%")
                : QStringLiteral("${HOST}|${PROGRAM}|${PID}|${MSG}|${ISODATE}|${SDATA}");
    PeerReceiver receiver(kind,
                          rsyslog ? rsyslogConfiguration(QString(), QString(), fields)
                                  : syslogNgConfiguration(QStringLiteral("syslog(ip(\"127.0.0.1\") port(%1) "
                                                                         "transport(\"tcp\"))")
                                                              .arg(Port),
                                                          fields));
    // Received at 12:00:30 local time (UTC+2); the router's time stamps are a little earlier.
    const qint64 received = QDateTime(QDate(2024, 7, 1), QTime(10, 0, 30), Qt::UTC).toMSecsSinceEpoch();
    const QByteArray nil = rsyslog ? "-" : "";
    const QByteArray origin = "[origin ip=\"" + Sender + "\"]";
    QList<QByteArray> lines;
    QList<QByteArray> expected;
    for (int i = 0; i < Lines; ++i) {
        const QByteArray number = QByteArray::number(i);
        const QByteArray second = QByteArray::number(10 + i % 20);
        const QByteArray stamp = "2024-07-01T12:00:" + second + "+02:00";
        switch (i % 4) {
        case 0: // host and tag with a process
            lines.append("<30>Jul  1 12:00:" + second + " gw" + number + " dnsmasq[" + number + "]: query " +
                         number);
            expected.append("gw" + number + "|dnsmasq|" + number + "|query " + number + "|" + stamp + "|" +
                            origin);
            break;
        case 1: // no host: the sender stands in
            lines.append("<4>Jul  1 12:00:" + second + " kernel: DROP seq=" + number);
            expected.append(Sender + "|kernel|" + nil + "|DROP seq=" + number + "|" + stamp + "|" + origin);
            break;
        case 2: // no tag
            lines.append("<13>Jul  1 12:00:" + second + " router [FIREWALL] blocked " + number);
            expected.append("router|" + nil + "|" + nil + "|[FIREWALL] blocked " + number + "|" + stamp +
                            "|" + origin);
            break;
        default: // no time stamp: the time it was received
            lines.append("<13>Grüße " + number);
            expected.append(Sender + "|" + nil + "|" + nil + "|Grüße " + number + "|2024-07-01T12:00:30" +
                            (rsyslog ? ".000" : "") + "+02:00|" + origin);
        }
    }
    QTemporaryDir queue;
    Forward::ForwarderOptions rfc5424 = options(queue.path());
    rfc5424.format = Forward::Format::Rfc5424;
    const QString problem = receiver.start(Port);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    Forwarder forwarder({Forward::Transport::Tcp, "127.0.0.1", Port}, rfc5424);
    forwardAll(forwarder, lines, received);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.lines().size(), expected.size(), 60'000);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (receiver.lines()[i] != expected[i])
            QFAIL(
                qPrintable(QStringLiteral("line %1 was parsed as\n%2\ninstead of\n%3")
                               .arg(i)
                               .arg(QString::fromUtf8(receiver.lines()[i]), QString::fromUtf8(expected[i]))));
    }
}

// The receiver away for ten seconds (CORVANE_PEERS_AWAY_SECONDS, for a longer
// run by hand) with lines coming at 100 a second, and Corvane restarted in the
// middle: every line arrives, once, in order.
void TestPeers::receiverAwayWithARestart()
{
    const int awaySeconds = qEnvironmentVariableIntValue("CORVANE_PEERS_AWAY_SECONDS");
    const int awayMsecs = awaySeconds > 0 ? awaySeconds * 1000 : 10'000;
    if (const QString problem = missing(Kind::Rsyslog); !problem.isEmpty())
        SKIP_PEER(problem);
    const QString configuration = rsyslogConfiguration(QString(), QString(), QStringLiteral("%rawmsg%"));
    QTemporaryDir queue;
    const Forward::ForwardTarget target{Forward::Transport::Tcp, "127.0.0.1", Port};
    auto receiver = std::make_unique<PeerReceiver>(Kind::Rsyslog, configuration);
    QString problem = receiver->start(Port);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    auto forwarder = std::make_unique<Forwarder>(target, options(queue.path()));

    // 100 lines a second: each turn sends the lines that are due by the clock,
    // so a late timer does not slow the router down.
    QList<QByteArray> sent;
    QElapsedTimer routerClock;
    qint64 pausedMsecs = 0;
    QTimer router;
    QObject::connect(&router, &QTimer::timeout, [&] {
        QList<QByteArray> due;
        while (sent.size() + due.size() < (routerClock.elapsed() - pausedMsecs) / 10)
            due.append("<13>Jul  1 12:00:00 router app: line " +
                       QByteArray::number(sent.size() + due.size()));
        forwarder->forward(datagrams(due, QDateTime::currentMSecsSinceEpoch()));
        sent += due;
    });
    const auto runFor = [&](int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(timer.elapsed() >= milliseconds, milliseconds + 5000);
    };
    routerClock.start();
    router.start(10);
    runFor(2000);

    // The receiver stops between two lines (a line on its way the moment a
    // receiver closes is lost to plain TCP, whatever the sender does).
    router.stop();
    QElapsedTimer pause;
    pause.start();
    QTRY_COMPARE_WITH_TIMEOUT(receiver->lines().size(), sent.size(), 20'000);
    QList<QByteArray> arrived = receiver->lines();
    receiver->stop();
    QTRY_COMPARE(forwarder->status().state, State::Interrupted);
    pausedMsecs = pause.elapsed();
    router.start(10);
    runFor(awayMsecs / 2);
    forwarder.reset();
    forwarder = std::make_unique<Forwarder>(target, options(queue.path()));
    runFor(awayMsecs - awayMsecs / 2);
    receiver = std::make_unique<PeerReceiver>(Kind::Rsyslog, configuration);
    problem = receiver->start(Port);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    runFor(2000);
    router.stop();

    QTRY_COMPARE_WITH_TIMEOUT(arrived.size() + receiver->lines().size(), sent.size(), 20'000);
    QCOMPARE(arrived + receiver->lines(), sent);
    QCOMPARE(forwarder->overflowCount(), quint64(0));
    qInfo("%lld lines, %lld of them while the receiver was away", qlonglong(sent.size()),
          qlonglong(sent.size() - arrived.size()));
}

int main(int argc, char *argv[])
{
    // A longer time away than QtTest's five minutes per test function needs
    // its watchdog to wait as long (unless it was given a time of its own).
    if (const int awaySeconds = qEnvironmentVariableIntValue("CORVANE_PEERS_AWAY_SECONDS");
        awaySeconds > 0 && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((qint64(awaySeconds) + 120) * 1000));
    QCoreApplication application(argc, argv);
    TestPeers test;
    const int status = QTest::qExec(&test, argc, argv);
    return status == 0 && skipped ? 77 : status;
}

#include "tst_peers.moc"
