// The window's end of the feed against a real server: what it hands on, in
// order and byte for byte; reconnecting to the same run and to a new one
// without repeating lines, and telling how many it missed; a feed that
// speaks garbage; and the probe that decides between attaching and serving.
#include "feed/encoder.h"
#include "feed/feedclient.h"
#include "feed/feedserver.h"
#include "feed/localsocket.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/socket.h>
#include <unistd.h>

using namespace Feed;
using namespace std::chrono_literals;

namespace {

const QDate Today(2024, 3, 5);

QList<QByteArray> numberedLines(int from, int count)
{
    QList<QByteArray> lines;
    for (int i = from; i < from + count; ++i)
        lines.append("line " + QByteArray::number(i) + " \xe9\x01\"\\");
    return lines;
}

ServerOptions serverOptions()
{
    ServerOptions options;
    options.program = QStringLiteral("Corvane 1.5");
    return options;
}

// Everything the client hands on, in order: each line as "line <seq>" with
// its text kept apart, and one entry per other signal.
class Recorder
{
public:
    explicit Recorder(FeedClient &client)
    {
        QObject::connect(&client, &FeedClient::attached, &client, [this](const Hello &hello, qint64 missed) {
            m_hellos.append(hello);
            m_events.append(QStringLiteral("attached, missed %1").arg(missed));
        });
        QObject::connect(&client, &FeedClient::linesReceived, &client,
                         [this](const QList<QByteArray> &lines, qint64 firstSeq) {
                             for (qsizetype i = 0; i < lines.size(); ++i) {
                                 m_events.append(QStringLiteral("line %1").arg(firstSeq + i));
                                 m_texts.append(lines[i]);
                             }
                         });
        QObject::connect(&client, &FeedClient::statusReceived, &client, [this](const Status &status) {
            m_events.append(QStringLiteral("status, rate %1").arg(status.rate));
        });
        QObject::connect(&client, &FeedClient::alertReceived, &client, [this](const Alert &alert) {
            m_events.append(QStringLiteral("alert ") + alert.text);
        });
        QObject::connect(&client, &FeedClient::dayChanged, &client, [this](const QDate &day) {
            m_events.append(QStringLiteral("day ") + day.toString(Qt::ISODate));
        });
        QObject::connect(&client, &FeedClient::linesSkipped, &client,
                         [this](qint64 count) { m_events.append(QStringLiteral("skipped %1").arg(count)); });
        QObject::connect(&client, &FeedClient::detached, &client, [this](const QString &reason) {
            m_events.append(QStringLiteral("detached: ") + reason);
        });
    }

    const QStringList &events() const { return m_events; }
    const QList<QByteArray> &texts() const { return m_texts; }
    const QList<Hello> &hellos() const { return m_hellos; }
    qsizetype lineCount() const { return m_texts.size(); }
    void clear()
    {
        m_events.clear();
        m_texts.clear();
    }

private:
    QStringList m_events;
    QList<QByteArray> m_texts;
    QList<Hello> m_hellos;
};

QStringList lineEvents(qint64 first, qint64 last)
{
    QStringList events;
    for (qint64 seq = first; seq <= last; ++seq)
        events.append(QStringLiteral("line %1").arg(seq));
    return events;
}

// A socket where a fake feed can be served by hand.
class FakeFeed
{
public:
    explicit FakeFeed(const QString &path)
    {
        const auto address = socketAddress(path);
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::bind(m_listener, reinterpret_cast<const sockaddr *>(&*address), sizeof *address);
        ::listen(m_listener, 4);
    }
    ~FakeFeed()
    {
        ::close(m_connection);
        ::close(m_listener);
    }
    bool accept()
    {
        if (m_connection < 0)
            m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
        return m_connection >= 0;
    }
    void send(const QByteArray &bytes)
    {
        m_unsent += bytes;
        sendWhatFits();
    }
    // The client closed the connection (what waits to be sent goes on meanwhile).
    bool closedByClient()
    {
        sendWhatFits();
        char byte;
        const ssize_t count = ::recv(m_connection, &byte, 1, MSG_DONTWAIT);
        return count == 0 || (count < 0 && errno == ECONNRESET);
    }

private:
    void sendWhatFits()
    {
        while (!m_unsent.isEmpty()) {
            const ssize_t sent = ::send(m_connection, m_unsent.constData(), size_t(m_unsent.size()),
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            m_unsent.remove(0, sent);
        }
    }

    QByteArray m_unsent;
    int m_listener = -1;
    int m_connection = -1;
};

// A server with an event loop of its own, as another process's would be.
class ServerThread
{
public:
    explicit ServerThread(const QString &path) : m_path(path)
    {
        m_thread.reset(QThread::create([path] {
            FeedServer server(serverOptions());
            server.listen(path);
            QEventLoop().exec();
        }));
        m_thread->start();
    }
    // Listening once the socket file is there.
    bool waitUntilListening() const
    {
        return QTest::qWaitFor([this] { return QFileInfo::exists(m_path); });
    }
    ~ServerThread()
    {
        m_thread->quit();
        m_thread->wait();
    }

private:
    QString m_path;
    std::unique_ptr<QThread> m_thread;
};

} // namespace

class TestFeedClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void attachesAndHandsOnInOrder();
    void backOnTheSameRun_data();
    void backOnTheSameRun();
    void backOnANewRun_data();
    void backOnANewRun();
    void skippedLines();
    void receiverStopsTheClient();
    void feedThatSpeaksGarbage_data();
    void feedThatSpeaksGarbage();
    void probe();

private:
    std::unique_ptr<QTemporaryDir> m_directory;
    QString m_path;
};

void TestFeedClient::init()
{
    m_directory = std::make_unique<QTemporaryDir>();
    m_path = m_directory->filePath(QStringLiteral("feed"));
}

void TestFeedClient::attachesAndHandsOnInOrder()
{
    FeedServer server(serverOptions());
    server.seed(numberedLines(1, 3), Today);
    server.listen(m_path);
    FeedClient client(m_path, 50ms);
    Recorder recorder(client);
    client.start();
    QTRY_COMPARE(recorder.lineCount(), 3);
    QVERIFY(client.isAttached());
    QCOMPARE(recorder.hellos().first().seeded, 3);
    QCOMPARE(recorder.hellos().first().program, QStringLiteral("Corvane 1.5"));

    server.publishLines(numberedLines(4, 2), Today);
    Status status;
    status.rate = 7;
    server.publishStatus(status);
    server.publishLines(numberedLines(6, 1), Today);
    server.publishAlert(Alert{AlertKind::IpChange, QStringLiteral("Public IP changed"), {}, 0, {}, {}});
    server.publishLines(numberedLines(7, 1), Today.addDays(1));
    QTRY_COMPARE(recorder.lineCount(), 7);
    const QStringList expected =
        QStringList{QStringLiteral("attached, missed 0")} + lineEvents(1, 5) +
        QStringList{QStringLiteral("status, rate 7")} + lineEvents(6, 6) +
        QStringList{QStringLiteral("alert Public IP changed"), QStringLiteral("day 2024-03-06")} +
        lineEvents(7, 7);
    QCOMPARE(recorder.events(), expected);
    QCOMPARE(recorder.texts(), numberedLines(1, 7));
}

void TestFeedClient::backOnTheSameRun_data()
{
    QTest::addColumn<int>("publishedAway"); // lines published while the client was away
    QTest::addColumn<int>("missed");
    QTest::newRow("all still in the back-fill") << 2 << 0;
    QTest::newRow("more than the back-fill holds") << 10 << 5;
}

// The same run: the back-fill repeats nothing, and what fell out of it is missed.
void TestFeedClient::backOnTheSameRun()
{
    QFETCH(int, publishedAway);
    QFETCH(int, missed);
    ServerOptions options = serverOptions();
    options.backfillLines = 5;
    FeedServer server(options);
    server.seed(numberedLines(1, 3), Today);
    server.listen(m_path);
    FeedClient client(m_path, 50ms);
    Recorder recorder(client);
    client.start();
    QTRY_COMPARE(recorder.lineCount(), 3);

    client.stop();
    QTRY_COMPARE(server.clients().size(), 0);
    server.publishLines(numberedLines(4, publishedAway), Today);
    recorder.clear();
    client.start();
    const int last = 3 + publishedAway;
    QTRY_COMPARE(recorder.events().size(), 1 + publishedAway - missed);
    const QStringList expected =
        QStringList{QStringLiteral("attached, missed %1").arg(missed)} + lineEvents(4 + missed, last);
    QCOMPARE(recorder.events(), expected);
    QCOMPARE(recorder.texts(), numberedLines(4 + missed, publishedAway - missed));
}

void TestFeedClient::backOnANewRun_data()
{
    QTest::addColumn<QDate>("newRunDay");
    QTest::addColumn<int>("firstHandedOn");
    // The new run read the day's file, which the window had from the run before.
    QTest::newRow("the same day") << Today << 4;
    QTest::newRow("the next day") << Today.addDays(1) << 1;
}

// The service stops and comes back: the client says so, reconnects by
// itself, and hands on only what is new to it.
void TestFeedClient::backOnANewRun()
{
    QFETCH(QDate, newRunDay);
    QFETCH(int, firstHandedOn);
    auto server = std::make_unique<FeedServer>(serverOptions());
    server->seed(numberedLines(1, 2), Today);
    server->listen(m_path);
    FeedClient client(m_path, 50ms);
    Recorder recorder(client);
    client.start();
    QTRY_COMPARE(recorder.lineCount(), 2);
    server->publishLines(numberedLines(3, 1), Today);
    QTRY_COMPARE(recorder.lineCount(), 3);

    server.reset();
    QTRY_VERIFY(!client.isAttached());
    QCOMPARE(recorder.events().last(), QStringLiteral("detached: The feed ended."));

    recorder.clear();
    FeedServer nextRun(serverOptions());
    nextRun.seed(numberedLines(1, 3), newRunDay); // what the day's file holds
    nextRun.publishLines(numberedLines(4, 1), newRunDay);
    nextRun.listen(m_path);
    QTRY_VERIFY(client.isAttached());
    QTRY_COMPARE(recorder.lineCount(), 5 - firstHandedOn);
    const QStringList expected =
        QStringList{QStringLiteral("attached, missed 0")} + lineEvents(firstHandedOn, 4);
    QCOMPARE(recorder.events(), expected);
    QVERIFY(recorder.hellos().last().run != recorder.hellos().first().run);
}

// A client that falls behind is told what it missed, and the numbering goes on.
void TestFeedClient::skippedLines()
{
    ServerOptions options = serverOptions();
    options.clientQueueBytes = 64 * 1024;
    FeedServer server(options);
    server.listen(m_path);
    FeedClient client(m_path, 50ms);
    Recorder recorder(client);
    client.start();
    QTRY_COMPARE(server.clients().size(), 1);
    QTRY_VERIFY(client.isAttached());

    // Published without a turn of the event loop: the client reads nothing meanwhile.
    for (int batch = 0; batch < 500; ++batch)
        server.publishLines(numberedLines(batch * 10 + 1, 10), Today);
    QTRY_VERIFY(recorder.events().last() == QStringLiteral("line 5000"));
    qint64 expected = 1;
    qint64 skipped = 0;
    for (const QString &event : recorder.events()) {
        if (event.startsWith(QLatin1String("line "))) {
            QCOMPARE(event.mid(5).toLongLong(), expected);
            ++expected;
        } else if (event.startsWith(QLatin1String("skipped "))) {
            skipped += event.mid(8).toLongLong();
            expected += event.mid(8).toLongLong();
        }
    }
    QVERIFY(skipped > 0);
    QCOMPARE(skipped, server.clients().first().skippedLines);
    QCOMPARE(recorder.lineCount() + skipped, 5000);
}

// A receiver may stop the client from inside any signal; nothing follows.
void TestFeedClient::receiverStopsTheClient()
{
    FeedServer server(serverOptions());
    server.seed(numberedLines(1, 3), Today);
    Status status;
    status.rate = 1;
    server.publishStatus(status);
    server.listen(m_path);
    FeedClient client(m_path, 50ms);
    Recorder recorder(client);
    QObject::connect(&client, &FeedClient::linesReceived, &client, [&client] { client.stop(); });
    client.start();
    QTRY_COMPARE(recorder.lineCount(), 3);
    QTRY_COMPARE(server.clients().size(), 0);
    const QStringList expected = QStringList{QStringLiteral("attached, missed 0")} + lineEvents(1, 3);
    QCOMPARE(recorder.events(), expected);
    QVERIFY(!client.isAttached());
}

void TestFeedClient::feedThatSpeaksGarbage_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("attaches");
    const QByteArray hello = encodeHello(Hello{});
    QTest::newRow("no hello first") << encodeLines({"a"}, 1).bytes << false;
    QTest::newRow("not JSON") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << false;
    QTest::newRow("a newer protocol") << QByteArray(R"({"type":"hello","version":2})"
                                                    "\n")
                                      << false;
    QTest::newRow("garbage after the hello") << hello + "garbage\n" << true;
    QTest::newRow("a second hello") << hello + hello << true;
    QTest::newRow("a message without end") << hello + QByteArray(FeedClient::MessageLimit + 1, ' ') << true;
}

// The client closes a feed it cannot read, and tries again later.
void TestFeedClient::feedThatSpeaksGarbage()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, attaches);
    FakeFeed feed(m_path);
    FeedClient client(m_path, 60s);
    Recorder recorder(client);
    client.start();
    QTRY_VERIFY(feed.accept());
    feed.send(sent);
    QTRY_VERIFY(feed.closedByClient());
    QVERIFY(!client.isAttached());
    if (attaches) {
        QCOMPARE(recorder.events().size(), 2);
        QVERIFY(recorder.events().last().startsWith(QLatin1String("detached: The feed sent")));
    } else {
        QVERIFY(recorder.events().isEmpty());
    }
}

void TestFeedClient::probe()
{
    QVERIFY(!probeFeed(m_path, 1s));
    {
        // The probe waits without an event loop: the server runs in a thread of its own.
        ServerThread server(m_path);
        QVERIFY(server.waitUntilListening());
        const auto hello = probeFeed(m_path, 5s);
        QVERIFY(hello);
        QCOMPARE(hello->program, QStringLiteral("Corvane 1.5"));
        QCOMPARE(hello->pid, qint64(::getpid()));
    }
    // Something that accepts but never speaks: no feed.
    FakeFeed silent(m_path);
    QVERIFY(!probeFeed(m_path, 100ms));
}

QTEST_GUILESS_MAIN(TestFeedClient)
#include "tst_feedclient.moc"
