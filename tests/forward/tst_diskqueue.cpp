// The forwarding queue on disk, alone and under a forwarder: order, the bound,
// a restart, a crash, damaged files and a full disk (a small tmpfs).
#include "faults.h"
#include "forward/diskqueue.h"
#include "forward/forwarder.h"
#include "receivers.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <unistd.h>

using Forward::DiskQueue;
using Forward::Forwarder;
using Forward::ReceivedDatagram;
using State = Forwarder::Status::State;
using TestReceivers::StreamReceiver;

namespace {

// Builds prefix followed by each number from first up to first + count - 1, for example
// numbered("a", 40, 3) gives a40, a41, a42; every message is distinct and ordered, so a comparison
// catches a loss, a duplicate or a swap.
QList<QByteArray> numbered(const QByteArray &prefix, int first, int count)
{
    QList<QByteArray> messages;
    for (int i = first; i < first + count; ++i)
        messages.append(prefix + QByteArray::number(i));
    return messages;
}

// DiskQueue::append is given a std::vector in these tests, so each QList of messages is copied
// into one.
std::vector<QByteArray> asVector(const QList<QByteArray> &messages)
{
    return std::vector<QByteArray>(messages.begin(), messages.end());
}

// Wraps each message as a datagram from one fixed sender, the form Forwarder::forward is given in
// these tests.
QList<ReceivedDatagram> datagrams(const QList<QByteArray> &messages)
{
    QList<ReceivedDatagram> received;
    for (const QByteArray &message : messages)
        received.append(ReceivedDatagram{message, QByteArrayLiteral("192.168.1.1"), 0});
    return received;
}

// Reads every record left, confirming as it goes.
QList<QByteArray> drain(DiskQueue &queue)
{
    QList<QByteArray> messages;
    while (queue.hasUnread()) {
        // Reads one batch at a time; the loop gathers every batch, in order, until hasUnread says
        // nothing is left.
        const std::vector<DiskQueue::Record> records = queue.read(4096);
        for (const DiskQueue::Record &record : records)
            messages.append(record.message);
        // back() on an empty vector is undefined, so a confirm is made only when the read gave
        // records; confirming the end of the last record confirms the whole batch, which is what
        // lets the segment files go away at the end of inOrderAcrossSegments.
        if (!records.empty())
            queue.confirm(records.back().end);
    }
    return messages;
}

// Only the *.seg files, sorted by name, count as the queue's segments; other files in the folder,
// such as position, are left out.
QStringList segments(const QString &directory)
{
    return QDir(directory).entryList({QStringLiteral("*.seg")}, QDir::Files, QDir::Name);
}

// Sum of the segment sizes, the figure the bound tests compare with the queue's limit.
qint64 bytesOnDisk(const QString &directory)
{
    qint64 bytes = 0;
    for (const QString &segment : segments(directory))
        bytes += QFileInfo(directory + QLatin1Char('/') + segment).size();
    return bytes;
}

// A port nobody listens on (for now).
quint16 freePort()
{
    // The temporary receiver is destroyed at the end of this statement and only its port number
    // outlives it, so a StreamReceiver opened later on that port plays a receiver that comes back.
    return StreamReceiver().port();
}

Forward::ForwarderOptions queued(const QString &directory)
{
    Forward::ForwarderOptions options;
    // Retries start at 20 ms and grow to at most 200 ms, so a forwarder reconnects soon after a
    // test opens its receiver.
    options.firstRetry = std::chrono::milliseconds(20);
    options.longestRetry = std::chrono::milliseconds(200);
    // The queue's files go into the given folder.
    options.queueDirectory = directory;
    return options;
}

Forward::ForwardTarget tcp(quint16 port)
{
    // An IPv4 loopback TCP target on the given port.
    return Forward::ForwardTarget{Forward::Transport::Tcp, QByteArrayLiteral("127.0.0.1"), port};
}

// Started as its own process by the crash test: forwards `count` numbered
// lines with a queue on disk and runs until it is killed.
int runCrashingForwarder(const QString &directory, quint16 port, int count)
{
    // QCoreApplication keeps references to argc and argv, so they must outlive the application;
    // main's own hold the child's option and arguments, so the child builds a plain command line
    // of its own.
    int argc = 1;
    char name[] = "forwarder";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    Forward::ForwarderOptions options = queued(directory);
    options.queueBytes = 64 * 1024 * 1024; // all of them at once
    Forwarder forwarder(tcp(port), options);
    // The lines are built exactly as in crashSendsAgainNeverLoses, so the parent can compute their
    // size on disk.
    forwarder.forward(datagrams(numbered("<13>" + QByteArray(150, '-') + " line ", 0, count)));
    // The event loop keeps the forwarder sending until the parent kills this process.
    return application.exec();
}

} // namespace

class TestDiskQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inOrderAcrossSegments();
    void goesOnWhereTheLastRunStopped();
    void boundPushesOutTheOldest();
    void tornLastRecord();
    void damagedRecords_data();
    void damagedRecords();
    void damagedPosition();
    void fullDisk();
    void oneQueuePerFolder();

    void waitingLinesSurviveARestart();
    void receiverAwayWithARestart();
    void boundUnderAForwarder();
    void fullDiskUnderAForwarder();
    void crashSendsAgainNeverLoses();
};

void TestDiskQueue::inOrderAcrossSegments()
{
    QTemporaryDir directory;
    // A limit of 1 MiB; with the segment size in the comment, 5000 records spill into several
    // segments.
    DiskQueue queue(directory.path(), 1024 * 1024); // segments of 128 KiB
    // open() and append() hand back a problem, and every check here treats an empty one as
    // success.
    QVERIFY(!queue.open());
    QVERIFY(queue.isEmpty());
    QList<QByteArray> messages = numbered("message ", 0, 5000);
    // An empty message, one with a NUL byte, 0xff and a newline, and one of 8192 bytes show that
    // records keep exact lengths and bytes rather than relying on a separator.
    messages[10] = QByteArray();
    messages[11] = QByteArray("\0\xff binary \n", 11);
    messages[12] = QByteArray(8192, 'x');
    // Ten appends of 500 messages each.
    for (qsizetype at = 0; at < messages.size(); at += 500)
        QVERIFY(!queue.append(asVector(messages.mid(at, 500))));
    // More than one segment, so order across a segment boundary is checked too.
    QVERIFY(segments(directory.path()).size() > 1);
    QVERIFY(!queue.isEmpty());
    QCOMPARE(drain(queue), messages);
    QVERIFY(queue.isEmpty());
    // takeLost reports how many records were dropped; zero here since nothing overflowed or was
    // damaged.
    QCOMPARE(queue.takeLost(), quint64(0));
    // Everything was sent: nothing stays on disk.
    QCOMPARE(segments(directory.path()), QStringList());
}

void TestDiskQueue::goesOnWhereTheLastRunStopped()
{
    QTemporaryDir directory;
    {
        DiskQueue queue(directory.path(), 1024 * 1024);
        QVERIFY(!queue.open());
        QVERIFY(!queue.append(asVector(numbered("a", 0, 100))));
        // Forty sent, more read but not sent.
        const std::vector<DiskQueue::Record> records = queue.read(50 * 3);
        QVERIFY(records.size() > 40);
        // Confirming the end of record 39 marks a0 to a39 as sent; the records read after it stay
        // unconfirmed, so they must come back after the restart.
        queue.confirm(records[39].end);
    }
    // The first queue was destroyed at the end of the block: this one stands for the next run on
    // the same folder.
    DiskQueue queue(directory.path(), 1024 * 1024);
    QVERIFY(!queue.open());
    QVERIFY(!queue.append(asVector(numbered("b", 0, 10))));
    // Expected order: a40 to a99, then the ten b records appended after reopening.
    QCOMPARE(drain(queue), numbered("a", 40, 60) + numbered("b", 0, 10));
    QCOMPARE(queue.takeLost(), quint64(0));
}

void TestDiskQueue::boundPushesOutTheOldest()
{
    QTemporaryDir directory;
    constexpr qint64 Limit = 256 * 1024;
    DiskQueue queue(directory.path(), Limit);
    QVERIFY(!queue.open());
    // Each message is 100 dashes plus a number, 101 to 104 bytes, so with a 20-byte header a
    // record is 121 to 124 bytes, and 10 000 of them far exceed 256 KiB.
    const QList<QByteArray> messages = numbered(QByteArray(100, '-'), 0, 10'000);
    // About as many messages as fit in one batchBytes() worth of records, at roughly 120 bytes a
    // record.
    const auto batch = queue.batchBytes() / 120;
    for (qsizetype at = 0; at < messages.size(); at += batch) {
        QVERIFY(!queue.append(asVector(messages.mid(at, batch))));
        // The bound is checked after every append, not only at the end, so no moment over the
        // limit goes unseen.
        QVERIFY2(bytesOnDisk(directory.path()) <= Limit,
                 qPrintable(QString::number(bytesOnDisk(directory.path()))));
    }
    const quint64 lost = queue.takeLost();
    QVERIFY(lost > 0);
    // What is left are the newest, whole and in order.
    const QList<QByteArray> left = drain(queue);
    QCOMPARE(quint64(left.size()) + lost, quint64(messages.size()));
    // Dropping works only from the oldest end: what survives is exactly messages from index lost
    // on; if lost were 8000, message 8000 to 9999 would remain.
    QCOMPARE(left, messages.sliced(qsizetype(lost)));
}

void TestDiskQueue::tornLastRecord()
{
    QTemporaryDir directory;
    {
        DiskQueue queue(directory.path(), 1024 * 1024);
        QVERIFY(!queue.open());
        QVERIFY(!queue.append(asVector(numbered("a", 0, 10))));
    }
    // A crash while the last record was written.
    const QString segment = directory.filePath(segments(directory.path()).constFirst());
    // Cutting three bytes off the file tears its last record, a9, as a crash during that write
    // would.
    QVERIFY(QFile::resize(segment, QFileInfo(segment).size() - 3));
    DiskQueue queue(directory.path(), 1024 * 1024);
    QVERIFY(!queue.open());
    // Only the torn record is counted lost.
    QCOMPARE(queue.takeLost(), quint64(1));
    QVERIFY(!queue.append(asVector(numbered("b", 0, 3))));
    // numbered("a", 0, 9) is a0 to a8, and the b records follow them: new records go after the
    // last whole one.
    QCOMPARE(drain(queue), numbered("a", 0, 9) + numbered("b", 0, 3));
    QCOMPARE(queue.takeLost(), quint64(0));
}

void TestDiskQueue::damagedRecords_data()
{
    QTest::addColumn<int>("record"); // whose bytes are damaged
    QTest::addColumn<int>("offset"); // into the record
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lost");
    // Records of "a0" to "a9" are 22 bytes: 20 of header, then the message.
    QTest::newRow("message byte") << 3 << 21 << QByteArray("X") << 1;
    QTest::newRow("magic") << 0 << 0 << QByteArray("XXXX") << 1;
    // Offset 4 holds the length, as the row names show; a length far too long and one just one too
    // long must each cost only that record.
    QTest::newRow("length far too long") << 5 << 4 << QByteArray("\xff\xff\xff\x7f", 4) << 1;
    QTest::newRow("length one longer") << 5 << 4 << QByteArray("\x03", 1) << 1;
    // Offset 8 holds the record's number, as the row name shows; damaging it in record 9 loses a9
    // alone.
    QTest::newRow("number") << 9 << 8 << QByteArray("\x01", 1) << 1;
    // Three records' worth of Z from the start of record 2 wipes records 2, 3 and 4, so three are
    // lost and a5 onward are still found.
    QTest::newRow("three records") << 2 << 0 << QByteArray(3 * 22, 'Z') << 3;
}

void TestDiskQueue::damagedRecords()
{
    QFETCH(int, record);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(int, lost);
    QTemporaryDir directory;
    {
        DiskQueue queue(directory.path(), 1024 * 1024);
        QVERIFY(!queue.open());
        QVERIFY(!queue.append(asVector(numbered("a", 0, 10))));
        // Twenty records of 22 bytes, all in the first segment.
        QVERIFY(!queue.append(asVector(numbered("b", 0, 10))));
    }
    QFile segment(directory.filePath(segments(directory.path()).constFirst()));
    QVERIFY(segment.open(QIODevice::ReadWrite));
    // Byte position in the first segment: for the row "message byte", 3 * 22 + 21 = 87, the second
    // byte of a3.
    QVERIFY(segment.seek(record * 22 + offset));
    segment.write(bytes);
    // Closing writes the damage out before the queue reopens the file.
    segment.close();

    DiskQueue queue(directory.path(), 1024 * 1024);
    QVERIFY(!queue.open());
    const QList<QByteArray> read = drain(queue);
    QCOMPARE(queue.takeLost(), quint64(lost));
    QList<QByteArray> expected = numbered("a", 0, 10) + numbered("b", 0, 10);
    // Removes lost entries starting at index record, the damaged ones; every other record must
    // still come out, in order.
    expected.remove(record, lost);
    QCOMPARE(read, expected);
}

void TestDiskQueue::damagedPosition()
{
    QTemporaryDir directory;
    {
        DiskQueue queue(directory.path(), 1024 * 1024);
        QVERIFY(!queue.open());
        QVERIFY(!queue.append(asVector(numbered("a", 0, 10))));
        // read(4 * 2) over two-byte messages gives a0 to a3; confirming the last one's end leaves
        // a4 as the next to send.
        queue.confirm(queue.read(4 * 2).back().end);
    }
    // The queue keeps its confirmed place in this file.
    QFile position(directory.filePath(QStringLiteral("position")));
    QVERIFY(position.open(QIODevice::ReadOnly));
    const QByteArray saved = position.readAll();
    position.close();
    // The position names the record and its place; a wrong place is found again.
    for (const QByteArray &text : {saved, saved.left(saved.lastIndexOf(' ')) + " 7\n"}) {
        QVERIFY(position.open(QIODevice::WriteOnly | QIODevice::Truncate));
        position.write(text);
        position.close();
        // Each text is tried on a fresh queue: the saved one, and the one whose last field is
        // replaced by 7, must both resume at a4.
        DiskQueue queue(directory.path(), 1024 * 1024);
        QVERIFY(!queue.open());
        // front() needs a non-empty read, which holds since a4 to a9 remain.
        QCOMPARE(queue.read(1000).front().message, QByteArray("a4"));
    }
    // Without a position that makes sense everything is sent again: a line may
    // come twice, none is skipped.
    for (const QByteArray &text : {QByteArray("garbage"), QByteArray("99999 1 0\n")}) {
        QVERIFY(position.open(QIODevice::WriteOnly | QIODevice::Truncate));
        position.write(text);
        position.close();
        DiskQueue queue(directory.path(), 1024 * 1024);
        QVERIFY(!queue.open());
        // All ten records come again: once the position is unusable, none of the earlier confirm
        // is trusted.
        QCOMPARE(queue.read(1000).size(), size_t(10));
        // Sending again is not counted as a loss.
        QCOMPARE(queue.takeLost(), quint64(0));
    }
}

void TestDiskQueue::fullDisk()
{
    QTemporaryDir directory;
    // A 256 KiB tmpfs gives a real full disk; the test skips when it cannot be mounted.
    QSKIP_UNLESS(Faults::mountTmpfs(directory.path(), 256 * 1024));
    // The guard unmounts on every exit, including an early return from a failed QVERIFY.
    const auto unmount = qScopeGuard([&] { Faults::unmount(directory.path()); });
    const QString folder = directory.filePath(QStringLiteral("forward-queue"));
    // A bound of 64 MiB, far above the file system's size, so the disk runs out before the bound.
    DiskQueue queue(folder, 64 * 1024 * 1024);
    QVERIFY(!queue.open());
    // The filler's path is kept so that removing it later gives room back.
    const QString filler = Faults::fillFileSystem(directory.path(), 64 * 1024);
    QVERIFY(!filler.isEmpty());

    QList<QByteArray> written;
    std::optional<QString> problem;
    // Batches of 50 records of over 200 bytes each, until an append fails or 100 batches are
    // written.
    for (int batch = 0; !problem && batch < 100; ++batch) {
        const QList<QByteArray> messages = numbered(QByteArray(200, '-'), batch * 50, 50);
        problem = queue.append(asVector(messages));
        // Only accepted batches count as written; the final drain shows the refused one left no
        // record behind.
        if (!problem)
            written += messages;
    }
    QVERIFY(problem);
    // The problem ends with the system's text for a full disk.
    QVERIFY2(problem->endsWith(QStringLiteral("No space left on device")), qPrintable(*problem));
    QVERIFY(!written.isEmpty());

    // Nothing of the refused batch is on disk, and writing works again once there is room.
    QFile::remove(filler);
    // append({"after"}) builds a one-element vector.
    QVERIFY(!queue.append({"after"}));
    QCOMPARE(drain(queue), written + QList<QByteArray>{"after"});
}

void TestDiskQueue::oneQueuePerFolder()
{
    QTemporaryDir directory;
    // The first queue stays open while the second tries the same folder.
    DiskQueue first(directory.path(), 1024 * 1024);
    QVERIFY(!first.open());
    DiskQueue second(directory.path(), 1024 * 1024);
    // The second open gives this exact message, naming the folder.
    QCOMPARE(second.open(),
             QStringLiteral("The queue in %1 is in use by another Corvane").arg(directory.path()));
}

void TestDiskQueue::waitingLinesSurviveARestart()
{
    QTemporaryDir directory;
    // No receiver on this port yet, so the forwarder cannot connect.
    const quint16 port = freePort();
    const QList<QByteArray> before = numbered("<13>before restart ", 0, 1000);
    {
        Forwarder forwarder(tcp(port), queued(directory.path()));
        for (qsizetype at = 0; at < before.size(); at += 100)
            forwarder.forward(datagrams(before.mid(at, 100)));
        // Waiting for Interrupted makes sure the forwarder tried and failed before it is
        // destroyed.
        QTRY_COMPARE(forwarder.status().state, State::Interrupted);
    }
    // Destroying the forwarder left the 1000 lines in segments.
    QVERIFY(!segments(directory.path()).isEmpty());

    // The receiver listens before the second forwarder starts on the same folder.
    StreamReceiver receiver(port);
    Forwarder forwarder(tcp(port), queued(directory.path()));
    forwarder.forward(datagrams(numbered("<13>after restart ", 0, 10)));
    const QList<QByteArray> expected = before + numbered("<13>after restart ", 0, 10);
    // The 1000 lines from before the restart come first, then the ten new ones.
    QTRY_COMPARE(receiver.frames().size(), expected.size());
    QCOMPARE(receiver.frames(), expected);
    // overflowCount zero: nothing was dropped on the way.
    QCOMPARE(forwarder.overflowCount(), quint64(0));
    // Segments go away once everything was sent.
    QTRY_COMPARE(segments(directory.path()), QStringList());
}

// The receiver away with lines coming at 100 a second, and Corvane restarted
// meanwhile: every line arrives once, in order.
void TestDiskQueue::receiverAwayWithARestart()
{
    QTemporaryDir directory;
    auto receiver = std::make_unique<StreamReceiver>();
    const quint16 port = receiver->port();
    auto forwarder = std::make_unique<Forwarder>(tcp(port), queued(directory.path()));
    // sent numbers the lines: the timer's n-th line is "<13>line n", so the final comparison can
    // check each one arrived exactly once.
    int sent = 0;
    QTimer lines;
    QObject::connect(&lines, &QTimer::timeout, [&] {
        forwarder->forward(datagrams(numbered("<13>line ", sent, 1)));
        ++sent;
    });
    // One line every 10 ms.
    lines.start(10);
    QTRY_VERIFY(sent >= 50);

    // The receiver goes between two lines, as a restart of it would.
    lines.stop();
    QTRY_COMPARE(receiver->frames().size(), sent);
    QList<QByteArray> arrived = receiver->frames();
    receiver->goAway();
    QTRY_COMPARE(forwarder->status().state, State::Interrupted);
    lines.start(10);
    QTRY_VERIFY(sent >= 150);
    // No event loop runs between these two statements, so the timer's lambda does not fire while
    // forwarder is null.
    forwarder.reset();
    forwarder = std::make_unique<Forwarder>(tcp(port), queued(directory.path()));
    // Lines go on coming, into the new forwarder's queue, before the receiver comes back.
    QTRY_VERIFY(sent >= 250);
    // The new receiver takes the same port.
    receiver = std::make_unique<StreamReceiver>(port);
    QTRY_VERIFY(sent >= 300);
    lines.stop();

    QTRY_COMPARE(arrived.size() + receiver->frames().size(), sent);
    // Together the two receivers saw every line once, in order.
    QCOMPARE(arrived + receiver->frames(), numbered("<13>line ", 0, sent));
    QCOMPARE(forwarder->overflowCount(), quint64(0));
}

void TestDiskQueue::boundUnderAForwarder()
{
    QTemporaryDir directory;
    const quint16 port = freePort();
    Forward::ForwarderOptions options = queued(directory.path());
    // A 64 KiB bound on disk, far below what 5000 lines need.
    options.diskQueueBytes = 64 * 1024;
    Forwarder forwarder(tcp(port), options);
    QSignalSpy overflowed(&forwarder, &Forwarder::overflowed);
    const QList<QByteArray> lines = numbered("<13>a line of some length, number ", 0, 5000);
    for (qsizetype at = 0; at < lines.size(); at += 500)
        forwarder.forward(datagrams(lines.mid(at, 500)));
    QTRY_VERIFY(overflowed.size() > 0);
    QTRY_VERIFY(bytesOnDisk(directory.path()) > 0);
    // The segments stay within the bound even while lines are dropped.
    QVERIFY(bytesOnDisk(directory.path()) <= options.diskQueueBytes);

    StreamReceiver receiver(port);
    // Every line either arrived or was counted as dropped.
    QTRY_COMPARE(quint64(receiver.frames().size()) + forwarder.overflowCount(), quint64(lines.size()));
    // The dropped ones are the oldest, since what arrives is exactly the tail of lines.
    QCOMPARE(receiver.frames(), lines.sliced(qsizetype(forwarder.overflowCount())));
}

void TestDiskQueue::fullDiskUnderAForwarder()
{
    QTemporaryDir directory;
    QSKIP_UNLESS(Faults::mountTmpfs(directory.path(), 256 * 1024));
    const auto unmount = qScopeGuard([&] { Faults::unmount(directory.path()); });
    // The queue folder exists before the disk is filled, so only writing records into it can fail.
    QVERIFY(QDir(directory.path()).mkdir(QStringLiteral("forward-queue")));
    const QString filler = Faults::fillFileSystem(directory.path(), 32 * 1024);
    QVERIFY(!filler.isEmpty());

    const quint16 port = freePort();
    Forwarder forwarder(tcp(port), queued(directory.filePath(QStringLiteral("forward-queue"))));
    const QList<QByteArray> lines = numbered("<13>" + QByteArray(100, '-'), 0, 2000);
    for (qsizetype at = 0; at < lines.size(); at += 100)
        forwarder.forward(datagrams(lines.mid(at, 100)));
    // queueProblem carries the full-disk text while the disk has no room; the state stays
    // Interrupted since no receiver listens.
    QTRY_VERIFY(forwarder.status().queueProblem.endsWith(QStringLiteral("No space left on device")));
    QCOMPARE(forwarder.status().state, State::Interrupted);

    // What did not fit on disk waited in memory: nothing is lost, the order holds.
    StreamReceiver receiver(port);
    QTRY_COMPARE(receiver.frames().size(), lines.size());
    // Lines that waited in memory and lines from disk arrive in their original order.
    QCOMPARE(receiver.frames(), lines);
    QCOMPARE(forwarder.overflowCount(), quint64(0));
    // The problem is cleared once lines flow again.
    QCOMPARE(forwarder.status().queueProblem, QString());
}

// Corvane killed while it sends from its queue on disk: the next run sends
// every line not known to be sent, so a line may come twice, but none is lost
// and the order holds.
void TestDiskQueue::crashSendsAgainNeverLoses()
{
    QTemporaryDir directory;
    const quint16 port = freePort();
    // More than the connection's buffers hold, so it is killed while lines
    // still wait on disk.
    constexpr int Count = 100'000;
    const QList<QByteArray> lines = numbered("<13>" + QByteArray(150, '-') + " line ", 0, Count);
    QProcess crashing;
    // The child is this same test binary; main sees --crashing-forwarder and runs
    // runCrashingForwarder.
    crashing.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--crashing-forwarder"), directory.path(), QString::number(port),
                    QString::number(Count)});
    QVERIFY(crashing.waitForStarted());
    qint64 recordBytes = 0;
    for (const QByteArray &line : lines)
        recordBytes += 20 + line.size();
    // Waits, up to 20 seconds, until every line is on disk before any receiver exists.
    QTRY_COMPARE_WITH_TIMEOUT(bytesOnDisk(directory.path()), recordBytes, 20'000);

    StreamReceiver receiver(port);
    receiver.readAtMost(64 * 1024);
    // At least 1000 lines arrived, so the kill comes in the middle of sending.
    QTRY_VERIFY(receiver.frames().size() >= 1000);
    crashing.kill();
    QVERIFY(crashing.waitForFinished());
    receiver.readAtMost(0);
    // What it had written before it died still arrives.
    QTRY_VERIFY(!receiver.connected());
    const QList<QByteArray> beforeCrash = receiver.frames();
    // What arrived before the crash is a prefix of lines, in order.
    QVERIFY(beforeCrash == lines.first(beforeCrash.size()));

    {
        // A new forwarder on the same folder sends again whatever was never confirmed.
        Forwarder forwarder(tcp(port), queued(directory.path()));
        // The receiver reads only when looked at, so it must be looked at while
        // the queue empties.
        const auto queueEmptied = [&] {
            receiver.frames();
            return segments(directory.path()).isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(queueEmptied(), 20'000);
    }
    QTRY_VERIFY(!receiver.connected());
    // The frames that came after the crash.
    const QList<QByteArray> again = receiver.frames().sliced(beforeCrash.size());
    QVERIFY(again.size() >= Count - beforeCrash.size());
    QCOMPARE(again, lines.sliced(Count - again.size()));
    qInfo("%lld lines before the crash, %lld of them sent again", qlonglong(beforeCrash.size()),
          qlonglong(again.size() - (Count - beforeCrash.size())));
}

int main(int argc, char *argv[])
{
    // With exactly this option and three arguments after it, the process is the crash test's
    // child.
    if (argc == 5 && qstrcmp(argv[1], "--crashing-forwarder") == 0)
        return runCrashingForwarder(QString::fromLocal8Bit(argv[2]), quint16(atoi(argv[3])), atoi(argv[4]));
    QCoreApplication application(argc, argv);
    TestDiskQueue test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_diskqueue.moc"
