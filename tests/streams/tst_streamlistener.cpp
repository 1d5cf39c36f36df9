// Syslog over TCP on real loopback connections: each frame reaches the
// handler as the same message gives as a datagram, in each connection's order,
// through the same gate; broken and hostile clients are bounded, counted and
// never hold the others up.
#include "common/error.h"
#include "receptionfixture.h"
#include "streamclients.h"

#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using StreamClients::TcpClient;
using Streams::Transport;

namespace {

// Every field of a message, for comparing two at once.
QByteArray describe(const Syslog::SyslogMessage &message)
{
    // The '|' separators keep neighbouring numbers apart: Pri 1 with Facility 34 gives "1|34",
    // while Pri 13 with Facility 4 gives "13|4", so the two never compare equal by accident.
    return QByteArray::number(message.Pri) + '|' + QByteArray::number(message.Facility) + '|' +
           QByteArray::number(message.Severity) + '|' + message.Hostname + '|' + message.SenderAddress + '|' +
           message.RawText;
}

// Only the trailing sequence number varies, so an order check can rebuild the expected line from
// its index alone; routerLine(7) ends in "seq=7".
QByteArray routerLine(int sequence)
{
    return "<4>Oct 11 22:14:15 router kernel: DROP IN=ppp0 OUT= SRC=203.0.113.7 DST=198.51.100.2 LEN=60 "
           "PROTO=TCP SPT=51234 DPT=22 seq=" +
           QByteArray::number(sequence);
}

// Octet-counting framing: the byte count, a space, then the message with no line feed. For
// example, "<13>x" (5 bytes) becomes "5 <13>x".
QByteArray octetCounted(const QByteArray &message)
{
    return QByteArray::number(message.size()) + ' ' + message;
}

// Asks the listener's own socket class whether AF_INET6 can be used, so that IPv6 rows are skipped
// rather than failing on hosts without it.
bool hasIpv6()
{
    return Streams::ListeningSocket::familyAvailable(AF_INET6);
}

} // namespace

class TestStreamListener : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void frameGivesWhatDatagramGives_data();
    void frameGivesWhatDatagramGives();
    void gateSeesTheClientsAddress();
    void eachConnectionKeepsItsOrder();
    void fullQueueHoldsSenderBackWithoutLoss();
    void badInputIsBoundedAndCounted_data();
    void badInputIsBoundedAndCounted();
    void tenThousandConnections();
    void idleConnectionIsClosed();
    void stopHandsOnWhatWasSent();
    void portInUse();

private:
    std::unique_ptr<ReceptionFixture> m_reception;
};

// Each test starts with a new fixture whose handler is active and whose TCP side listens on a free
// port. Tests that need other limits call setLimits and then listen again on a port of their own.
void TestStreamListener::init()
{
    m_reception = std::make_unique<ReceptionFixture>();
    m_reception->listener->setActive(true);
    Streams::ListenSettings settings;
    settings.tcpPort = freeTcpPort();
    m_reception->streams->listen(settings);
}

void TestStreamListener::cleanup()
{
    m_reception.reset();
}

// Each row pairs a message with the bytes a TCP client sends for it. The row covering 2000 bytes
// needs no separate expectation, because both paths go through the same parsing and must cut
// RawText alike.
void TestStreamListener::frameGivesWhatDatagramGives_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("ipv6");

    const QByteArray router = "<34>Oct 11 22:14:15 router1 su: failed for root";
    const QByteArray highBytes = "<13>Oct  5 01:02:03 r\xe4ter caf\xe9 \x01\x7f end";
    QTest::newRow("line feed") << router << (router + '\n') << false;
    QTest::newRow("CR LF") << router << (router + "\r\n") << false;
    QTest::newRow("octet counting") << router << octetCounted(router) << false;
    QTest::newRow("bytes above 127 and controls") << highBytes << octetCounted(highBytes) << false;
    QTest::newRow("no header") << QByteArray("<4>kernel: DROP IN=ppp0")
                               << QByteArray("<4>kernel: DROP IN=ppp0\n") << false;
    // "<13>" plus 1996 bytes makes the 2000 bytes named in the row.
    const QByteArray long2000 = "<13>" + QByteArray(1996, 'L');
    QTest::newRow("2000 bytes: RawText is the first 1024") << long2000 << octetCounted(long2000) << false;
    QTest::newRow("IPv6 client") << router << (router + '\n') << true;
}

void TestStreamListener::frameGivesWhatDatagramGives()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, stream);
    QFETCH(bool, ipv6);
    if (ipv6 && !hasIpv6())
        QSKIP("no IPv6 on this system");

    // The datagram is sent and awaited before the client connects, so messages[0] is always the
    // datagram's and messages[1] the stream's. Sending both at once would leave their order open.
    QVERIFY(m_reception->sendDatagram(message, ipv6));
    QTRY_COMPARE(m_reception->messages.size(), 1);
    TcpClient client(m_reception->streams->port(Transport::Tcp), ipv6);
    QVERIFY(client.isConnected());
    QVERIFY(client.send(stream));
    QTRY_COMPARE(m_reception->messages.size(), 2);
    QCOMPARE(describe(m_reception->messages[1]), describe(m_reception->messages[0]));
}

void TestStreamListener::gateSeesTheClientsAddress()
{
    QList<QByteArray> senders;
    // The gate records each frame's sender and returns only frames without "forged". What it
    // returns is what reaches the handler, so the test sees both the gate's input and its
    // filtering.
    m_reception->listener->setGate([&](const Syslog::DatagramBatch &batch) {
        Syslog::DatagramBatch admitted;
        for (const Syslog::Datagram &datagram : batch) {
            senders.append(datagram.senderAddress);
            if (!datagram.bytes.contains("forged"))
                admitted.push_back(datagram);
        }
        return admitted;
    });
    TcpClient client(m_reception->streams->port(Transport::Tcp));
    // Two line-feed frames in one write reach the gate as two separate datagrams, and both carry
    // the connection's peer address.
    QVERIFY(client.send("<13>forged\n<13>kept\n"));
    QTRY_COMPARE(senders.size(), 2);
    QCOMPARE(senders, (QList<QByteArray>{"127.0.0.1", "127.0.0.1"}));
    QCOMPARE(rawTexts(m_reception->messages), QList<QByteArray>{"<13>kept"});
}

// Two connections sending at once, each in both framings and in pieces that
// split frames: each connection's lines come in their order.
void TestStreamListener::eachConnectionKeepsItsOrder()
{
    constexpr int Lines = 3000;
    const quint16 port = m_reception->streams->port(Transport::Tcp);
    const auto send = [port](char name) {
        TcpClient client(port);
        QByteArray stream;
        for (int i = 0; i < Lines; ++i) {
            // Each line ends in its connection's letter, so the check below can tell the two
            // interleaved streams apart.
            const QByteArray line = routerLine(i) + ' ' + name;
            // Odd lines are octet-counted and even lines end in a line feed, so the framing
            // changes on every frame within one connection.
            stream += i % 2 ? octetCounted(line) : line + '\n';
        }
        // The 1000-byte pieces are cut without regard to frame ends, so many frames span two
        // writes, and a count prefix may also be split.
        for (qsizetype at = 0; at < stream.size(); at += 1000)
            client.send(stream.mid(at, 1000));
    };
    // Two threads make the connections send at the same time. The main thread joins both before
    // waiting, so the event loop serves them only afterwards, from data already queued.
    std::thread first(send, 'a');
    std::thread second(send, 'b');
    first.join();
    second.join();
    QTRY_COMPARE(m_reception->messages.size(), 2 * Lines);
    // next holds, per letter, the index expected next. Messages from the two connections may
    // interleave in any way, but each letter's messages must run 0, 1, 2 and so on.
    QMap<char, int> next;
    for (const Syslog::SyslogMessage &message : std::as_const(m_reception->messages)) {
        // The lines are far shorter than the 1024 bytes RawText keeps, so the last byte is always
        // the connection's letter.
        const char name = message.RawText.back();
        QCOMPARE(message.RawText, routerLine(next[name]++) + ' ' + name);
    }
}

// The UI thread busy while a sender pushes far more than the read-ahead
// share: the thread stops reading, TCP holds the sender back, and every line
// arrives, in order, none counted lost. A sender held back is not idle (it
// would be closed with its lines unread).
void TestStreamListener::fullQueueHoldsSenderBackWithoutLoss()
{
    constexpr int Lines = 40000; // about 10 MB
    // A read-ahead of 256 KiB is a small share of the stream, so the listener must stop reading
    // long before the sender is done.
    m_reception->listener->setReadAheadLimit(256 * 1024);
    Streams::StreamLimits limits;
    // A 200 ms idle timeout is much shorter than the 1500 ms pause below, so the connection would
    // be closed during the pause if being held back counted as idle.
    limits.idleTimeout = std::chrono::milliseconds(200);
    m_reception->streams->setLimits(limits);
    Streams::ListenSettings settings;
    settings.tcpPort = freeTcpPort();
    m_reception->streams->listen(settings);
    QByteArray stream;
    for (int i = 0; i < Lines; ++i)
        stream += octetCounted(routerLine(i));
    TcpClient client(settings.tcpPort);
    // send blocks while TCP holds the sender back, so it runs on its own thread. This leaves the
    // main thread free to run the event loop that drains the queue.
    std::thread sender([&client, &stream] { client.send(stream); });
    // Done or not, the sender's send ends once its socket is shut.
    const auto joinSender = qScopeGuard([&] {
        ::shutdown(client.descriptor(), SHUT_RDWR);
        sender.join();
    });
    QThread::msleep(1500); // the UI thread at work: nothing is served
    // The whole stream must drain once serving resumes, which can take far longer than the default
    // wait, hence the 30 s timeout.
    QTRY_COMPARE_WITH_TIMEOUT(m_reception->messages.size(), Lines, 30000);
    // Comparing every index checks both that no line is lost and that none is reordered.
    for (int i = 0; i < Lines; ++i)
        QCOMPARE(m_reception->messages[i].RawText, routerLine(i));
    // Zero lost to overload shows that the listener relied on back pressure and did not drop
    // anything.
    QCOMPARE(m_reception->listener->lostToOverload(), quint64(0));
}

// A broken or hostile client next to a good one: the good one's lines all
// come; the bad one's stream is read as the frame reader says and counted.
void TestStreamListener::badInputIsBoundedAndCounted_data()
{
    // Columns: the bad client's bytes, whether it then closes, the frames the gate should see from
    // it, and the expected values of the three counters.
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<bool>("closeBad");
    QTest::addColumn<QList<QByteArray>>("fromBad");
    QTest::addColumn<quint64>("badLengths");
    QTest::addColumn<quint64>("cutFrames");
    QTest::addColumn<quint64>("cutShort");

    // A length too large to accept is counted once, and the bytes up to the line feed, count
    // included, are read as one line-feed frame.
    QTest::newRow("a length of 10^12")
        << QByteArray("1000000000000 <13>x\n") << false << QList<QByteArray>{"1000000000000 <13>x"}
        << quint64(1) << quint64(0) << quint64(0);
    // "12abc" is not a number, so the frame is handled as in the row above: one bad length, and
    // the whole line as a frame.
    QTest::newRow("a length that is no number")
        << QByteArray("12abc <13>y\n") << false << QList<QByteArray>{"12abc <13>y"} << quint64(1)
        << quint64(0) << quint64(0);
    // The frame promises 100 bytes but only the 13 of "<13>only part" follow before the close. The
    // part is handed on and counted as cut short.
    QTest::newRow("a frame cut mid-way")
        << QByteArray("100 <13>only part") << true << QList<QByteArray>{"<13>only part"} << quint64(0)
        << quint64(0) << quint64(1);
    // The same bytes with the connection left open: the reader keeps waiting for the rest, so
    // nothing is handed on and nothing is counted.
    QTest::newRow("a frame that never ends, left open")
        << QByteArray("100 <13>only part") << false << QList<QByteArray>{} << quint64(0) << quint64(0)
        << quint64(0);
    // A line of 1 MiB gives exactly one frame of 64 KiB ("<13>" plus 65532 bytes) and one cut
    // frame. The rest of the line does not appear as further frames.
    QTest::newRow("a line of a megabyte") << (QByteArray("<13>") + QByteArray(1 << 20, 'm') + '\n') << false
                                          << QList<QByteArray>{"<13>" + QByteArray(64 * 1024 - 4, 'm')}
                                          << quint64(0) << quint64(1) << quint64(0);
    QTest::newRow("a megabyte without a line feed")
        << QByteArray(1 << 20, 'n') << false << QList<QByteArray>{QByteArray(64 * 1024, 'n')} << quint64(0)
        << quint64(1) << quint64(0);
}

void TestStreamListener::badInputIsBoundedAndCounted()
{
    QFETCH(QByteArray, bad);
    QFETCH(bool, closeBad);
    QFETCH(QList<QByteArray>, fromBad);
    QFETCH(quint64, badLengths);
    QFETCH(quint64, cutFrames);
    QFETCH(quint64, cutShort);

    // The gate sees each frame whole (the handler's RawText holds its first 1024 bytes).
    QList<QByteArray> frames;
    // The gate records every frame and passes the batch through unchanged, so the frames list
    // matches what the handler receives.
    m_reception->listener->setGate([&](const Syslog::DatagramBatch &batch) {
        for (const Syslog::Datagram &datagram : batch)
            frames.append(datagram.bytes);
        return batch;
    });
    const quint16 port = m_reception->streams->port(Transport::Tcp);
    TcpClient good(port);
    TcpClient badClient(port);
    // The good client sends before and after the bad one, so its second line must get past
    // whatever the bad stream left the reader in.
    QVERIFY(good.send("<13>good 1\n"));
    QVERIFY(badClient.send(bad));
    QVERIFY(good.send("<13>good 2\n"));
    if (closeBad)
        badClient.close();
    // The wait is for two good frames plus the bad row's frames; in the row left open that is just
    // the two good ones.
    QTRY_COMPARE(frames.size(), 2 + fromBad.size());
    QList<QByteArray> fromGood;
    QList<QByteArray> fromBadSeen;
    for (const QByteArray &frame : std::as_const(frames))
        (frame.startsWith("<13>good") ? fromGood : fromBadSeen).append(frame);
    QCOMPARE(fromGood, (QList<QByteArray>{"<13>good 1", "<13>good 2"}));
    QCOMPARE(fromBadSeen, fromBad);
    QCOMPARE(m_reception->messages.size(), frames.size());
    // The counters may lag behind the frames, so badLengths and cutShortFrames are polled.
    // cutFrames is compared directly once the frames are in.
    QTRY_COMPARE(m_reception->streams->counts().badLengths, badLengths);
    QCOMPARE(m_reception->streams->counts().cutFrames, cutFrames);
    QTRY_COMPARE(m_reception->streams->counts().cutShortFrames, cutShort);
    // Any nonzero counter must show up as at least one notice for the user.
    if (badLengths + cutFrames + cutShort > 0)
        QVERIFY(!Streams::streamNotices(m_reception->streams->counts()).isEmpty());
}

// A flood of connections takes the places there are; the others are closed at
// once and counted, a client connected before keeps sending, and once the
// flood is gone a new client is taken again.
void TestStreamListener::tenThousandConnections()
{
    constexpr int Flood = 10000;
    // The good client holds one place, so the flood gets places - 1 and the rest are refused. With
    // 256 places, 10000 - 255 = 9745 are refused, which is Flood - places + 1.
    const int places = Streams::StreamLimits::DefaultMaxConnections;
    const quint16 port = m_reception->streams->port(Transport::Tcp);
    TcpClient good(port);
    QVERIFY(good.send("<13>before\n"));
    QTRY_COMPARE(m_reception->messages.size(), 1);
    // Each client stays connected until flood.clear() destroys it, which keeps every place taken
    // while the checks below run.
    std::vector<std::unique_ptr<TcpClient>> flood;
    for (int i = 0; i < Flood; ++i)
        flood.push_back(std::make_unique<TcpClient>(port));
    QTRY_COMPARE_WITH_TIMEOUT(m_reception->streams->counts().refusedConnections, quint64(Flood - places + 1),
                              30000);
    QCOMPARE(m_reception->streams->counts().openConnections, places);
    // With every place taken, the client that connected earlier is still read and its line still
    // arrives.
    QVERIFY(good.send("<13>during\n"));
    QTRY_COMPARE(m_reception->messages.size(), 2);
    QVERIFY(
        Streams::streamNotices(m_reception->streams->counts())
            .contains(QStringLiteral("%1 TCP connections refused: 256 were open").arg(Flood - places + 1)));
    flood.clear();
    // Once the flood clients are destroyed, only the good connection is left open, which frees
    // places for the client below.
    QTRY_COMPARE(m_reception->streams->counts().openConnections, 1);
    TcpClient later(port);
    QVERIFY(later.send("<13>after\n"));
    QTRY_COMPARE(rawTexts(m_reception->messages),
                 (QList<QByteArray>{"<13>before", "<13>during", "<13>after"}));
}

void TestStreamListener::idleConnectionIsClosed()
{
    Streams::StreamLimits limits;
    // A 300 ms idle timeout, with the line left unended, so that the close comes from the timer
    // and not from the client.
    limits.idleTimeout = std::chrono::milliseconds(300);
    m_reception->streams->setLimits(limits);
    Streams::ListenSettings settings;
    settings.tcpPort = freeTcpPort();
    m_reception->streams->listen(settings);
    TcpClient idle(settings.tcpPort);
    QVERIFY(idle.send("<13>no line feed yet"));
    QVERIFY(idle.closedByServer(5000));
    // The text the idle client never ended is still handed on as a message when its connection is
    // closed.
    QTRY_COMPARE(rawTexts(m_reception->messages), QList<QByteArray>{"<13>no line feed yet"});
    QTRY_COMPARE(m_reception->streams->counts().idleClosed, quint64(1));
    QTRY_COMPARE(m_reception->streams->counts().openConnections, 0);
}

// What clients have sent before the listener stops reaches the handler, with
// the line a client had not ended yet.
void TestStreamListener::stopHandsOnWhatWasSent()
{
    TcpClient client(m_reception->streams->port(Transport::Tcp));
    QByteArray stream;
    for (int i = 0; i < 200; ++i)
        stream += routerLine(i) + '\n';
    // 200 ended lines and one unended line make the 201 messages expected below.
    QVERIFY(client.send(stream + "<13>unended"));
    // stop is called right after the write, without waiting, so the bytes may still be in socket
    // buffers when it runs.
    m_reception->streams->stop();
    QVERIFY(!m_reception->streams->isListening());
    QCOMPARE(m_reception->streams->port(Transport::Tcp), quint16(0));
    m_reception->listener->setActive(false); // serves everything handed over
    // setActive(false) has already served everything, so the count is checked directly, without
    // polling.
    QCOMPARE(m_reception->messages.size(), 201);
    QCOMPARE(m_reception->messages.back().RawText, QByteArray("<13>unended"));
    QVERIFY(client.closedByServer(5000));
}

void TestStreamListener::portInUse()
{
    // A zeroed sockaddr_in binds to any address on port 0, so the kernel picks a free port, which
    // getsockname then reads back.
    const int squatter = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    QVERIFY(::bind(squatter, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(squatter, 1) == 0);
    socklen_t length = sizeof address;
    ::getsockname(squatter, reinterpret_cast<sockaddr *>(&address), &length);
    Streams::ListenSettings settings;
    settings.tcpPort = ntohs(address.sin_port);
    try {
        m_reception->streams->listen(settings);
        // Reached only if listen returned normally; the expected outcome is the Util::Error caught
        // below, with its exact text.
        QFAIL("listening on a port in use did not fail");
    } catch (const Util::Error &error) {
        QCOMPARE(error.message(),
                 QStringLiteral("ListenTcp: Could not listen on TCP port %1. Address and port are "
                                "already in use.")
                     .arg(settings.tcpPort));
    }
    ::close(squatter);
    // After the failed listen the listener must not be left half listening.
    QVERIFY(!m_reception->streams->isListening());
}

QTEST_GUILESS_MAIN(TestStreamListener)
#include "tst_streamlistener.moc"
