// The feed server on a real Unix socket, read by plain sockets the way any
// tool would: the hello, the back-fill and the live lines in order; readers
// that send garbage, fall behind or stop reading; the socket's mode, the
// credential check against another user, and the socket file's life.
#include "common/error.h"
#include "feed/decoder.h"
#include "feed/feedserver.h"
#include "feed/localsocket.h"
#include "feed/taillines.h"
#include "syslog/dailylog.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Feed;

namespace {

const QDate Today(2024, 3, 5);
const QString Program = QStringLiteral("Corvane 1.5");

// Each of the 256 byte values once, in ascending order, less those in `excluded`; excluding "\r\n"
// leaves 254 bytes.
QByteArray allBytesBut(QByteArrayView excluded)
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value) {
        if (!excluded.contains(char(value)))
            bytes.append(char(value));
    }
    return bytes;
}

// Kernel-drop lines made distinct by their port field, with the last address octet cycling through
// 256 values.
QList<QByteArray> routerLines(int from, int count)
{
    QList<QByteArray> lines;
    for (int i = from; i < from + count; ++i)
        lines.append(
            "Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<<4>Oct 12 14:05:09 kernel: DROP "
            "IN=ppp0 SRC=203.0.113." +
            QByteArray::number(i % 256) + " DPT=" + QByteArray::number(i));
    return lines;
}

// A reader as any tool would be: a plain socket, read without waiting.
class Reader
{
public:
    // A failed connect leaves the descriptor negative, which isConnected reports and the
    // destructor skips.
    explicit Reader(const QString &path) : m_socket(connectTo(path)) {}
    ~Reader()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    bool isConnected() const { return m_socket >= 0; }
    void send(QByteArrayView bytes)
    {
        // The whole buffer must go out in one call; callers keep what they send to 64 KiB.
        QCOMPARE(::send(m_socket, bytes.data(), size_t(bytes.size()), 0), bytes.size());
    }
    // Only the writing half is closed; the reader still receives.
    void stopSending() { ::shutdown(m_socket, SHUT_WR); }

    // What came so far, read now.
    const QList<Message> &messages()
    {
        // Each call reads what has arrived without blocking, so the QTRY_ macros see new messages
        // as they come.
        pump();
        return m_messages;
    }
    QList<Line> lines()
    {
        QList<Line> lines;
        for (const Message &message : messages()) {
            if (const auto *line = std::get_if<Line>(&message))
                lines.append(*line);
        }
        return lines;
    }
    template <typename T> QList<T> all()
    {
        QList<T> found;
        for (const Message &message : messages()) {
            if (const auto *value = std::get_if<T>(&message))
                found.append(*value);
        }
        return found;
    }
    // The server closed the connection.
    bool ended()
    {
        pump();
        return m_ended;
    }
    bool sawMalformed() const { return m_malformed; }

private:
    void pump()
    {
        char buffer[65536];
        // Reads until the socket would block, the stream ends or an error comes: EINTR retries,
        // EAGAIN stops, any other error counts as the end. A zero return leaves the loop without
        // setting m_ended; peerClosed below catches it.
        for (ssize_t count;
             !m_ended && (count = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT)) != 0;) {
            if (count < 0) {
                m_ended = errno != EAGAIN && errno != EINTR;
                if (errno == EAGAIN)
                    break;
                continue;
            }
            m_incoming.append(buffer, count);
        }
        m_ended = m_ended || (m_socket >= 0 && peerClosed());
        qsizetype start = 0;
        // Only whole lines are decoded; a partial line waits in m_incoming for the next pump, and
        // a line that does not decode sets m_malformed and is left out.
        for (qsizetype end; (end = m_incoming.indexOf('\n', start)) >= 0; start = end + 1) {
            const auto message = decodeMessage(QByteArrayView(m_incoming).sliced(start, end - start));
            m_malformed = m_malformed || !message;
            if (message)
                m_messages.append(*message);
        }
        // Drops the bytes up to the last newline consumed, keeping any partial line.
        m_incoming.remove(0, start);
    }
    bool peerClosed() const
    {
        char byte;
        // A peek consumes nothing; zero means the server shut down and nothing is left to read.
        return ::recv(m_socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    }

    int m_socket;
    QByteArray m_incoming;
    QList<Message> m_messages;
    bool m_ended = false;
    bool m_malformed = false;
};

// The lines read, checked to be numbered one after the other from `first`.
bool numberedFrom(const QList<Line> &lines, qint64 first)
{
    // An empty list passes.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].seq != first + i)
            return false;
    }
    return true;
}

QList<QByteArray> texts(const QList<Line> &lines)
{
    QList<QByteArray> texts;
    for (const Line &line : lines)
        texts.append(line.text);
    return texts;
}

// Runs `body` in a child process as user and group nobody (with `groups` as
// its supplementary groups); its exit status.
int asNobody(const std::vector<gid_t> &groups, const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups first, then the group, then the user: once the user is no longer root, setgroups
        // and setgid would fail. Exit status 99 marks a failed drop.
        const bool dropped =
            ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped ? body() : 99);
    }
    int status = -1;
    // The server answers in this process's event loop meanwhile.
    const bool done = QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20'000);
    if (!done) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    // A child ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Exit codes of connectAndRead; a hello read exits with 0.
enum ChildOutcome
{
    ReadHello = 0,
    ConnectRefused = 10,
    ClosedWithoutData = 11,
    Other = 12,
};

// In the child: connect and read the first bytes, waiting at most 10 s. Only
// system calls: the child of a threaded process must not allocate.
int connectAndRead(const sockaddr_un &address)
{
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // EACCES on connect means the socket file's mode refused this user before the server saw
    // anything.
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return errno == EACCES ? ConnectRefused : Other;
    pollfd readable{socket, POLLIN, 0};
    // Anything but one ready descriptor within 10 s counts as Other.
    if (::poll(&readable, 1, 10'000) != 1)
        return Other;
    char buffer[256];
    const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
    // Zero bytes: the server accepted, then closed without sending, as it does when the credential
    // check fails.
    if (count == 0)
        return ClosedWithoutData;
    // Only the start of the first read is matched against the hello's opening bytes.
    return count > 0 && QByteArrayView(buffer, count).startsWith(R"({"type":"hello")") ? ReadHello : Other;
}

} // namespace

class TestFeedServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void helloBackfillThenLive();
    void linesAsInTheDailyFile();
    void whatReadersSend_data();
    void whatReadersSend();
    void readerThatOnlyReads();
    void tooManyReaders();
    void outOfDescriptors();
    void slowReaderSkipsWithinBound();
    void idleReaderDropped();
    void newDay();
    void statusAndAlerts();
    void socketMode_data();
    void socketMode();
    void otherUsers_data();
    void otherUsers();
    void staleSocketReplaced();
    void liveFeedNotStolen();
    void nothingButSocketsRemoved_data();
    void nothingButSocketsRemoved();
    void socketFileGoesWithTheServer();
    void parentDirectoryCreated();

private:
    ServerOptions options() const;

    std::unique_ptr<QTemporaryDir> m_directory;
    QString m_path;
};

void TestFeedServer::init()
{
    // A fresh temporary directory per test, so each socket path starts free; the previous
    // directory is removed when replaced.
    m_directory = std::make_unique<QTemporaryDir>();
    m_path = m_directory->filePath(QStringLiteral("feed"));
}

ServerOptions TestFeedServer::options() const
{
    // Only the program name is set; each test changes just the field it needs.
    ServerOptions options;
    options.program = Program;
    return options;
}

void TestFeedServer::helloBackfillThenLive()
{
    FeedServer server(options());
    // The seeded lines hold every byte but CR and LF, and an empty line, to show the back-fill
    // carries any text.
    const QList<QByteArray> seeded{"from the file", allBytesBut("\r\n"), ""};
    server.seed(seeded, Today);
    server.listen(m_path);
    // The explicit length keeps the bytes after the embedded NUL, which a plain C-string
    // constructor would cut off. Published before any reader comes, these lines join the
    // back-fill.
    const QList<QByteArray> early{allBytesBut({}), QByteArray("CR\rLF\nNUL\0quote\"backslash\\", 27)};
    server.publishLines(early, Today);

    Reader reader(m_path);
    QVERIFY(reader.isConnected());
    QTRY_COMPARE(reader.lines().size(), 5);
    const Hello hello = std::get<Hello>(reader.messages().first());
    QCOMPARE(hello.version, 1);
    QCOMPARE(hello.program, Program);
    QCOMPARE(hello.pid, qint64(::getpid()));
    QVERIFY(!hello.run.isEmpty());
    QCOMPARE(hello.day, Today);
    QCOMPARE(hello.first, 1);
    // The back-fill counts 3 seeded and 2 early lines, while seeded counts only the lines given to
    // seed.
    QCOMPARE(hello.backfill, 5);
    QCOMPARE(hello.seeded, 3);
    QCOMPARE(texts(reader.lines()), seeded + early);

    const QList<QByteArray> live = routerLines(0, 3) + QList<QByteArray>{allBytesBut({})};
    // Live lines come in two publishes and continue the numbering at 6 through 9, so the next seq
    // is 10.
    server.publishLines(live.mid(0, 1), Today);
    server.publishLines(live.mid(1), Today);
    QTRY_COMPARE(reader.lines().size(), 9);
    QVERIFY(numberedFrom(reader.lines(), 1));
    QCOMPARE(texts(reader.lines()), seeded + early + live);
    QCOMPARE(server.nextSeq(), 10);
    QVERIFY(!reader.sawMalformed());
}

// What the daily file holds is what a reader gets, live and from the file
// when a run starts anew.
void TestFeedServer::linesAsInTheDailyFile()
{
    QVERIFY(QDir(m_directory->path()).mkdir(QStringLiteral("logfiles")));
    Syslog::DailyLog dailyLog(m_directory->path());
    const QString file = Syslog::dailyLogPath(m_directory->path(), Today);

    // A composed line holds no CR or LF ("#015", "#012"); every other byte stays.
    const QList<QByteArray> lines = routerLines(0, 20) + QList<QByteArray>{allBytesBut("\r\n")};
    QByteArray fromLive;
    {
        FeedServer server(options());
        server.listen(m_path);
        Reader reader(m_path);
        // Waits for the hello, so the reader is served before any line and its back-fill is empty.
        QTRY_COMPARE(reader.messages().size(), 1);
        // The same lines go to the daily file and to the feed.
        dailyLog.WriteDailyLog(Today, lines);
        server.publishLines(lines, Today);
        QTRY_COMPARE(reader.lines().size(), lines.size());
        // The file is expected to hold each line followed by CRLF, compared byte for byte.
        for (const Line &line : reader.lines())
            fromLive += line.text + "\r\n";
    }
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray fileContent = written.readAll();
    QCOMPARE(fromLive, fileContent);

    FeedServer nextRun(options());
    // The next run seeds from the file's last lines, bounded at 100,000 lines and 64 MiB, far
    // above these 21 lines, so the whole file comes back.
    nextRun.seed(readLastLines(file, 100'000, qsizetype(64) << 20), Today);
    nextRun.listen(m_path);
    Reader reader(m_path);
    QTRY_COMPARE(reader.lines().size(), lines.size());
    QByteArray fromBackfill;
    for (const Line &line : reader.lines())
        fromBackfill += line.text + "\r\n";
    QCOMPARE(fromBackfill, fileContent);
}

void TestFeedServer::whatReadersSend_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("endsSending");
    QTest::addColumn<QString>("dropReason"); // empty: served on
    const QString notAHello = QStringLiteral("It sent something that is not a hello.");
    const QString tooMuch = QStringLiteral("It sent more than a hello.");
    QTest::newRow("nothing") << QByteArray() << false << QString();
    QTest::newRow("a hello") << QByteArray(R"({"type":"hello","client":"my-tool"})"
                                           "\n")
                             << false << QString();
    // No newline, but ending the sending closes this hello, and it is accepted.
    QTest::newRow("a hello, then the end") << QByteArray(R"({"type":"hello"})") << true << QString();
    // Several short hellos are accepted too.
    QTest::newRow("two short hellos") << QByteArray(R"({"type":"hello"})"
                                                    "\n"
                                                    R"({"type":"hello"})"
                                                    "\n")
                                      << false << QString();
    QTest::newRow("text") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false << notAHello;
    // An empty line is not a hello.
    QTest::newRow("an empty line") << QByteArray("\n") << false << notAHello;
    QTest::newRow("an array") << QByteArray("[1,2]\n") << false << notAHello;
    // A line message from a reader is refused like any other non-hello.
    QTest::newRow("another type") << QByteArray(R"({"type":"line","seq":1,"text":"forged"})"
                                                "\n")
                                  << false << notAHello;
    // A cut-off message ended by the close of sending is not a hello.
    QTest::newRow("half a hello, then the end") << QByteArray(R"({"type":"hel)") << true << notAHello;
    // A hello of over 300 bytes is refused as too much, whatever it holds.
    QTest::newRow("a long hello") << QByteArray(R"({"type":"hello","client":")" + QByteArray(300, 'x') +
                                                "\"}\n")
                                  << false << tooMuch;
    // 100,000 bytes without a newline, of which 64 KiB are sent.
    QTest::newRow("a stream of bytes") << QByteArray(100'000, 'A') << false << tooMuch;
}

// Nothing a reader sends changes what the server does; anything but a short
// hello gets it dropped, and the other readers go on.
void TestFeedServer::whatReadersSend()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, endsSending);
    QFETCH(QString, dropReason);
    FeedServer server(options());
    server.listen(m_path);
    QSignalSpy dropped(&server, &FeedServer::clientDropped);
    Reader bystander(m_path);
    Reader sender(m_path);
    QTRY_COMPARE(server.clients().size(), 2);

    // Capped at 64 KiB so one send call takes it whole.
    sender.send(sent.first(std::min<qsizetype>(sent.size(), 65536)));
    if (endsSending)
        sender.stopSending();
    server.publishLines(routerLines(0, 3), Today);

    // A served sender gets all three lines and stays; a dropped one sees the connection end, with
    // one clientDropped carrying the reason as its first argument.
    if (dropReason.isEmpty()) {
        QTRY_COMPARE(sender.lines().size(), 3);
        QVERIFY(!sender.ended());
        QCOMPARE(server.clients().size(), 2);
    } else {
        QTRY_VERIFY(sender.ended());
        QTRY_COMPARE(dropped.size(), 1);
        QCOMPARE(dropped.first().first().toString(), dropReason);
        QTRY_COMPARE(server.clients().size(), 1);
    }
    server.publishLines(routerLines(3, 2), Today);
    // Whatever happened to the sender, the bystander gets all 5 lines in order.
    QTRY_COMPARE(bystander.lines().size(), 5);
    QVERIFY(numberedFrom(bystander.lines(), 1));
}

// socat -u closes its sending side at once; the reader is still served.
void TestFeedServer::readerThatOnlyReads()
{
    FeedServer server(options());
    server.listen(m_path);
    QSignalSpy dropped(&server, &FeedServer::clientDropped);
    {
        Reader reader(m_path);
        // Half-closes its side, as a reader that only reads does.
        reader.stopSending();
        QTRY_COMPARE(reader.messages().size(), 1);
        server.publishLines(routerLines(0, 2), Today);
        QTRY_COMPARE(reader.lines().size(), 2);
        // A closed sending side does not count as leaving.
        QCOMPARE(server.clients().size(), 1);
    }
    // Gone entirely: noticed with the next message, and no drop.
    server.publishLines(routerLines(2, 1), Today);
    // The closed reader is found gone only when the server next writes to it.
    QTRY_COMPARE(server.clients().size(), 0);
    QCOMPARE(dropped.size(), 0);
}

void TestFeedServer::tooManyReaders()
{
    ServerOptions limited = options();
    limited.maxClients = 2;
    FeedServer server(limited);
    server.listen(m_path);
    QSignalSpy dropped(&server, &FeedServer::clientDropped);
    Reader first(m_path);
    Reader second(m_path);
    QTRY_COMPARE(server.clients().size(), 2);
    // Over maxClients the third connection is closed before any message, the hello included, and
    // reported as one drop.
    Reader third(m_path);
    QTRY_VERIFY(third.ended());
    QVERIFY(third.messages().isEmpty());
    QCOMPARE(dropped.size(), 1);
    QVERIFY(!first.ended() && !second.ended());
}

// A reader that comes while the process has no descriptor left waits in the
// backlog, and is served once descriptors are free again.
void TestFeedServer::outOfDescriptors()
{
    FeedServer server(options());
    server.listen(m_path);
    rlimit limit;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // dup returns the lowest free descriptor, so closing it again tells which number the next open
    // takes.
    const int probe = ::dup(0);
    ::close(probe);
    Reader reader(m_path); // holds the descriptor that accept() would have got
    rlimit exhausted = limit;
    exhausted.rlim_cur = rlim_t(probe); // the next descriptor is refused
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    // Must not fire while no descriptor is left.
    QSignalSpy counted(&server, &FeedServer::clientCountChanged);
    // Several turns of the event loop pass without the reader.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    // The reader waits in the listen backlog, not yet accepted, so no hello has come.
    QVERIFY(reader.messages().isEmpty());
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    // Once the limit is restored, accept succeeds, the hello arrives and the client count changes
    // once.
    QTRY_COMPARE(reader.messages().size(), 1);
    QCOMPARE(counted.size(), 1);
}

// A reader that takes nothing never costs more than its bound; it skips lines,
// is told how many, and goes on from the newest. A reader beside it loses nothing.
void TestFeedServer::slowReaderSkipsWithinBound()
{
    ServerOptions bounded = options();
    // A 256 KiB bound per reader.
    bounded.clientQueueBytes = 256 * 1024;
    FeedServer server(bounded);
    server.listen(m_path);
    Reader stalled(m_path);
    QTRY_COMPARE(server.clients().size(), 1);
    Reader reading(m_path);
    QTRY_COMPARE(server.clients().size(), 2);

    int published = 0;
    qsizetype mostQueued = 0;
    // The readers are listed in connection order: first() is the stalled one, last() the one that
    // reads. Publishing goes on until the stalled reader has skipped and at least 40,000 lines are
    // out, 50 at a time.
    while (server.clients().first().skippedLines == 0 || published < 40'000) {
        server.publishLines(routerLines(published, 50), Today);
        published += 50;
        // processEvents lets the server write; draining the reading reader keeps its socket from
        // filling.
        QCoreApplication::processEvents();
        (void)reading.messages();
        mostQueued = std::max(mostQueued, server.clients().first().queuedBytes);
        // Ends the loop with a failure if skipping never starts.
        QVERIFY2(published < 1'000'000, "the stalled reader never skipped");
    }
    // queuedBytes, sampled after each batch, stays within the bound.
    QVERIFY(mostQueued <= bounded.clientQueueBytes);
    QCOMPARE(server.clients().last().skippedLines, 0);
    QTRY_COMPARE(reading.lines().size(), published);
    QVERIFY(numberedFrom(reading.lines(), 1));
    QVERIFY(reading.all<Skipped>().isEmpty());

    // Once it reads, the numbering adds up with what it was told it skipped.
    QTRY_VERIFY(!stalled.lines().isEmpty() && stalled.lines().last().seq == published);
    QVERIFY(!stalled.sawMalformed());
    // Lines must follow one another, with each Skipped count moving the expected seq forward.
    qint64 expected = 1;
    qint64 skipped = 0;
    for (const Message &message : stalled.messages()) {
        if (const auto *line = std::get_if<Line>(&message)) {
            QCOMPARE(line->seq, expected);
            ++expected;
        } else if (const auto *skip = std::get_if<Skipped>(&message)) {
            expected += skip->count;
            skipped += skip->count;
        }
    }
    // The counts the reader was told add up to what the server recorded.
    QCOMPARE(skipped, server.clients().first().skippedLines);
    QVERIFY(skipped > 0);
}

void TestFeedServer::idleReaderDropped()
{
    ServerOptions impatient = options();
    // A 300 ms idle limit.
    impatient.idleLimit = std::chrono::milliseconds(300);
    FeedServer server(impatient);
    server.listen(m_path);
    QSignalSpy dropped(&server, &FeedServer::clientDropped);
    Reader idle(m_path);
    QTRY_COMPARE(server.clients().size(), 1);
    // Until its socket is full and lines wait in its queue.
    for (int published = 0; server.clients().first().queuedBytes == 0; published += 100) {
        // 100 lines per turn, while the reader reads nothing.
        server.publishLines(routerLines(published, 100), Today);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(dropped.size(), 1);
    // The reason gives the limit in seconds, 300 ms as 0.3 s.
    QCOMPARE(dropped.first().first().toString(), QStringLiteral("It read nothing for 0.3 s."));
    QCOMPARE(server.clients().size(), 0);
}

void TestFeedServer::newDay()
{
    FeedServer server(options());
    server.seed(routerLines(0, 2), Today);
    server.listen(m_path);
    Reader before(m_path);
    QTRY_COMPARE(server.clients().size(), 1);
    server.publishLines(routerLines(2, 1), Today);
    // Two lines on the next day: a DayChange comes before them, and the numbering goes on (4 and
    // 5) and does not restart.
    server.publishLines(routerLines(3, 2), Today.addDays(1));
    QTRY_COMPARE(before.lines().size(), 5);
    QVERIFY(numberedFrom(before.lines(), 1));
    QCOMPARE(before.all<DayChange>().size(), 1);
    QCOMPARE(before.all<DayChange>().first().day, Today.addDays(1));
    // Hello and the first day's three lines take indexes 0 to 3, so index 4 is the DayChange.
    QVERIFY(std::holds_alternative<DayChange>(before.messages()[4])); // before the new day's lines

    // A new reader's back-fill holds the new day alone.
    Reader after(m_path);
    QTRY_COMPARE(after.lines().size(), 2);
    const Hello hello = std::get<Hello>(after.messages().first());
    QCOMPARE(hello.day, Today.addDays(1));
    // The new day's back-fill starts at its first line, seq 4, and holds 2 lines.
    QCOMPARE(hello.first, 4);
    QCOMPARE(hello.backfill, 2);
    QVERIFY(numberedFrom(after.lines(), 4));
}

void TestFeedServer::statusAndAlerts()
{
    FeedServer server(options());
    server.listen(m_path);
    Reader early(m_path);
    QTRY_COMPARE(server.clients().size(), 1);
    Status status;
    status.receiving = true;
    status.rate = 120;
    server.publishStatus(status);
    // Three publishes, of which the second repeats the first; two Status messages reach the
    // reader, so the repeat is not sent.
    server.publishStatus(status);
    status.rate = 80;
    server.publishStatus(status);
    server.publishLines(routerLines(0, 1), Today);
    const Alert alert{AlertKind::PortScan,
                      QStringLiteral("Port scan from 203.0.113.9 (12 ports)"),
                      QStringLiteral("203.0.113.9"),
                      12,
                      {},
                      {}};
    server.publishAlert(alert);
    QTRY_COMPARE(early.all<Alert>().size(), 1);
    QCOMPARE(early.all<Status>().size(), 2);
    QCOMPARE(early.all<Status>().last(), status);
    QCOMPARE(early.all<Alert>().first(), alert);

    // A new reader gets the current status after its back-fill; alerts are not kept.
    Reader late(m_path);
    // Hello, the one back-fill line, then the current status: three messages, with no alert.
    QTRY_COMPARE(late.messages().size(), 3);
    QVERIFY(std::holds_alternative<Line>(late.messages()[1]));
    QCOMPARE(std::get<Status>(late.messages()[2]), status);
}

void TestFeedServer::socketMode_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("mode");
    // 0600 in a user's run, 0660 when shared with the group.
    QTest::newRow("a user's run") << false << 0600;
    QTest::newRow("the service") << true << 0660;
}

void TestFeedServer::socketMode()
{
    QFETCH(bool, shared);
    QFETCH(int, mode);
    ServerOptions withMode = options();
    withMode.sharedWithGroup = shared;
    FeedServer server(withMode);
    server.listen(m_path);
    struct stat status;
    QCOMPARE(::lstat(QFile::encodeName(m_path).constData(), &status), 0);
    QVERIFY(S_ISSOCK(status.st_mode));
    // Masking leaves the permission bits together with set-user-ID, set-group-ID and sticky, so
    // none of those may be set.
    QCOMPARE(int(status.st_mode & 07777), mode);
}

void TestFeedServer::otherUsers_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<bool>("openMode"); // the socket made 0666, so only the credential check stands
    QTest::addColumn<bool>("inGroup");  // the reader is in the socket's group
    QTest::addColumn<int>("outcome");
    // With mode 0600 another user's connect fails with EACCES.
    QTest::newRow("the mode keeps another user out") << false << false << false << int(ConnectRefused);
    // With 0666 the connect succeeds, but the server closes after checking the peer's credentials.
    QTest::newRow("the credentials refuse another user") << false << true << false << int(ClosedWithoutData);
    // A shared socket admits a member of its group, who reads the hello.
    QTest::newRow("the service's group is admitted") << true << false << true << int(ReadHello);
    // Without sharing, group membership does not help.
    QTest::newRow("the group counts only where shared") << false << true << true << int(ClosedWithoutData);
    QTest::newRow("outside the service's group") << true << true << false << int(ClosedWithoutData);
}

// Another user, as a child process that drops to nobody.
void TestFeedServer::otherUsers()
{
    QFETCH(bool, shared);
    QFETCH(bool, openMode);
    QFETCH(bool, inGroup);
    QFETCH(int, outcome);
    // Switching to nobody needs root.
    if (::geteuid() != 0)
        QSKIP("Needs root to run a child as another user.");

    // Nobody may pass the directory; the socket takes the directory's group.
    constexpr gid_t ReadersGroup = 4242;
    const QByteArray directory = QFile::encodeName(m_directory->path());
    // The set-group-ID bit in 02755 gives files made in the directory, the socket among them, the
    // directory's group.
    QCOMPARE(::chown(directory.constData(), 0, ReadersGroup), 0);
    QCOMPARE(::chmod(directory.constData(), 02755), 0);

    ServerOptions withGroup = options();
    withGroup.sharedWithGroup = shared;
    FeedServer server(withGroup);
    server.listen(m_path);
    QSignalSpy dropped(&server, &FeedServer::clientDropped);
    // Set after listen, overriding the mode listen gave the socket.
    if (openMode)
        QCOMPARE(::chmod(QFile::encodeName(m_path).constData(), 0666), 0);

    const std::vector<gid_t> groups = inGroup ? std::vector<gid_t>{ReadersGroup} : std::vector<gid_t>{};
    // The address is built before the fork, so the child only makes system calls.
    const sockaddr_un address = *socketAddress(m_path);
    QCOMPARE(asNobody(groups, [&address] { return connectAndRead(address); }), outcome);
    if (outcome == ClosedWithoutData) {
        QCOMPARE(dropped.size(), 1);
        // The drop reason contains the peer's uid, 65534.
        QVERIFY(dropped.first().first().toString().contains(QStringLiteral("65534")));
    }
}

void TestFeedServer::staleSocketReplaced()
{
    {
        // A run that died: its socket file stays, nobody listens.
        const auto address = socketAddress(m_path);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // bind creates the socket file; closing without unlinking leaves it behind with nobody
        // listening.
        QCOMPARE(::bind(socket, reinterpret_cast<const sockaddr *>(&*address), sizeof *address), 0);
        ::close(socket);
    }
    FeedServer server(options());
    // With no one answering at the path, listen replaces the file instead of failing.
    server.listen(m_path);
    Reader reader(m_path);
    QTRY_COMPARE(reader.messages().size(), 1);
}

void TestFeedServer::liveFeedNotStolen()
{
    FeedServer first(options());
    first.listen(m_path);
    FeedServer second(options());
    try {
        // With a live server answering at the path, listen throws and the first server keeps the
        // path.
        second.listen(m_path);
        QFAIL("The second run took the path.");
    } catch (const Util::Error &error) {
        QCOMPARE(
            error.message(),
            QStringLiteral("Cannot serve the live feed at \"%1\". Another Corvane serves it.").arg(m_path));
    }
    // The failed server is not left half listening.
    QVERIFY(!second.isListening());
    Reader reader(m_path);
    QTRY_COMPARE(reader.messages().size(), 1);
    QCOMPARE(std::get<Hello>(reader.messages().first()).pid, qint64(::getpid()));
    // The connection went to the first server.
    QCOMPARE(first.clients().size(), 1);
}

void TestFeedServer::nothingButSocketsRemoved_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file") << QStringLiteral("file");
    QTest::newRow("a directory") << QStringLiteral("directory");
    QTest::newRow("a link to a file") << QStringLiteral("link");
    QTest::newRow("a dangling link") << QStringLiteral("dangling");
}

void TestFeedServer::nothingButSocketsRemoved()
{
    QFETCH(QString, kind);
    const QString target = m_directory->filePath(QStringLiteral("precious"));
    QFile precious(target);
    QVERIFY(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();
    // The path is taken by a copied regular file, a directory, a link to the precious file, or a
    // dangling link.
    if (kind == QLatin1String("file"))
        QVERIFY(QFile::copy(target, m_path));
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkdir(m_path));
    else
        QVERIFY(QFile::link(
            kind == QLatin1String("link") ? target : m_directory->filePath(QStringLiteral("no")), m_path));
    struct stat before;
    // lstat, so a link is checked itself, not its target.
    QCOMPARE(::lstat(QFile::encodeName(m_path).constData(), &before), 0);

    FeedServer server(options());
    // listen refuses anything at the path that is not a socket, and throws.
    QVERIFY_THROWS_EXCEPTION(Util::Error, server.listen(m_path));
    struct stat after;
    QCOMPARE(::lstat(QFile::encodeName(m_path).constData(), &after), 0);
    // The same inode and mode show the entry was neither removed nor replaced; the target's
    // content is checked below.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QVERIFY(precious.open(QIODevice::ReadOnly));
    QCOMPARE(precious.readAll(), QByteArray("keep me"));
}

// The file goes with the server, unless another run has put its own there.
void TestFeedServer::socketFileGoesWithTheServer()
{
    {
        FeedServer server(options());
        server.listen(m_path);
        QVERIFY(QFileInfo::exists(m_path));
    }
    QVERIFY(!QFileInfo::exists(m_path));

    auto replaced = std::make_unique<FeedServer>(options());
    replaced->listen(m_path);
    // The first server's file is removed and a successor binds its own there.
    QVERIFY(QFile::remove(m_path));
    FeedServer successor(options());
    successor.listen(m_path);
    // Destroying the first server must leave the successor's file in place.
    replaced.reset();
    Reader reader(m_path);
    QTRY_COMPARE(reader.messages().size(), 1);
    QCOMPARE(successor.clients().size(), 1);
}

void TestFeedServer::parentDirectoryCreated()
{
    const QString path = m_directory->filePath(QStringLiteral("corvane/feed"));
    FeedServer server(options());
    // listen creates the missing parent directory.
    server.listen(path);
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(m_directory->filePath(QStringLiteral("corvane"))).constData(), &status),
             0);
    // The created parent is open to its owner alone.
    QCOMPARE(status.st_mode & 07777, mode_t(0700));
    QCOMPARE(server.path(), path);
}

// QTEST_GUILESS_MAIN makes a QCoreApplication, whose event loop QTRY_ and qWaitFor turn while the
// server accepts and writes.
QTEST_GUILESS_MAIN(TestFeedServer)
#include "tst_feedserver.moc"
