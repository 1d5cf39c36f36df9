// The forwarding queue on disk: order, the bound, a restart, damaged files and
// a full disk (a small tmpfs).
#include "faults.h"
#include "forward/diskqueue.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using Forward::DiskQueue;

namespace {

QList<QByteArray> numbered(const QByteArray &prefix, int first, int count)
{
    QList<QByteArray> messages;
    for (int i = first; i < first + count; ++i)
        messages.append(prefix + QByteArray::number(i));
    return messages;
}

std::vector<QByteArray> asVector(const QList<QByteArray> &messages)
{
    return std::vector<QByteArray>(messages.begin(), messages.end());
}

// Reads every record left, confirming as it goes.
QList<QByteArray> drain(DiskQueue &queue)
{
    QList<QByteArray> messages;
    while (queue.hasUnread()) {
        const std::vector<DiskQueue::Record> records = queue.read(4096);
        for (const DiskQueue::Record &record : records)
            messages.append(record.message);
        if (!records.empty())
            queue.confirm(records.back().end);
    }
    return messages;
}

QStringList segments(const QString &directory)
{
    return QDir(directory).entryList({QStringLiteral("*.seg")}, QDir::Files, QDir::Name);
}

qint64 bytesOnDisk(const QString &directory)
{
    qint64 bytes = 0;
    for (const QString &segment : segments(directory))
        bytes += QFileInfo(directory + QLatin1Char('/') + segment).size();
    return bytes;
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
};

void TestDiskQueue::inOrderAcrossSegments()
{
    QTemporaryDir directory;
    DiskQueue queue(directory.path(), 1024 * 1024); // segments of 128 KiB
    QVERIFY(!queue.open());
    QVERIFY(queue.isEmpty());
    QList<QByteArray> messages = numbered("message ", 0, 5000);
    messages[10] = QByteArray();
    messages[11] = QByteArray("\0\xff binary \n", 11);
    messages[12] = QByteArray(8192, 'x');
    for (qsizetype at = 0; at < messages.size(); at += 500)
        QVERIFY(!queue.append(asVector(messages.mid(at, 500))));
    QVERIFY(segments(directory.path()).size() > 1);
    QVERIFY(!queue.isEmpty());
    QCOMPARE(drain(queue), messages);
    QVERIFY(queue.isEmpty());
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
        queue.confirm(records[39].end);
    }
    DiskQueue queue(directory.path(), 1024 * 1024);
    QVERIFY(!queue.open());
    QVERIFY(!queue.append(asVector(numbered("b", 0, 10))));
    QCOMPARE(drain(queue), numbered("a", 40, 60) + numbered("b", 0, 10));
    QCOMPARE(queue.takeLost(), quint64(0));
}

void TestDiskQueue::boundPushesOutTheOldest()
{
    QTemporaryDir directory;
    constexpr qint64 Limit = 256 * 1024;
    DiskQueue queue(directory.path(), Limit);
    QVERIFY(!queue.open());
    const QList<QByteArray> messages = numbered(QByteArray(100, '-'), 0, 10'000);
    const auto batch = queue.batchBytes() / 120;
    for (qsizetype at = 0; at < messages.size(); at += batch) {
        QVERIFY(!queue.append(asVector(messages.mid(at, batch))));
        QVERIFY2(bytesOnDisk(directory.path()) <= Limit,
                 qPrintable(QString::number(bytesOnDisk(directory.path()))));
    }
    const quint64 lost = queue.takeLost();
    QVERIFY(lost > 0);
    // What is left are the newest, whole and in order.
    const QList<QByteArray> left = drain(queue);
    QCOMPARE(quint64(left.size()) + lost, quint64(messages.size()));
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
    QVERIFY(QFile::resize(segment, QFileInfo(segment).size() - 3));
    DiskQueue queue(directory.path(), 1024 * 1024);
    QVERIFY(!queue.open());
    QCOMPARE(queue.takeLost(), quint64(1));
    QVERIFY(!queue.append(asVector(numbered("b", 0, 3))));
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
    QTest::newRow("length far too long") << 5 << 4 << QByteArray("\xff\xff\xff\x7f", 4) << 1;
    QTest::newRow("length one longer") << 5 << 4 << QByteArray("\x03", 1) << 1;
    QTest::newRow("number") << 9 << 8 << QByteArray("\x01", 1) << 1;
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
        QVERIFY(!queue.append(asVector(numbered("b", 0, 10))));
    }
    QFile segment(directory.filePath(segments(directory.path()).constFirst()));
    QVERIFY(segment.open(QIODevice::ReadWrite));
    QVERIFY(segment.seek(record * 22 + offset));
    segment.write(bytes);
    segment.close();

    DiskQueue queue(directory.path(), 1024 * 1024);
    QVERIFY(!queue.open());
    const QList<QByteArray> read = drain(queue);
    QCOMPARE(queue.takeLost(), quint64(lost));
    QList<QByteArray> expected = numbered("a", 0, 10) + numbered("b", 0, 10);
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
        queue.confirm(queue.read(4 * 2).back().end);
    }
    QFile position(directory.filePath(QStringLiteral("position")));
    QVERIFY(position.open(QIODevice::ReadOnly));
    const QByteArray saved = position.readAll();
    position.close();
    // The position names the record and its place; a wrong place is found again.
    for (const QByteArray &text : {saved, saved.left(saved.lastIndexOf(' ')) + " 7\n"}) {
        QVERIFY(position.open(QIODevice::WriteOnly | QIODevice::Truncate));
        position.write(text);
        position.close();
        DiskQueue queue(directory.path(), 1024 * 1024);
        QVERIFY(!queue.open());
        QCOMPARE(queue.read(1000).front().message, QByteArray("a4"));
    }
    // Without a position everything is sent again: a line may come twice, none is lost.
    QVERIFY(position.open(QIODevice::WriteOnly | QIODevice::Truncate));
    position.write("garbage");
    position.close();
    DiskQueue queue(directory.path(), 1024 * 1024);
    QVERIFY(!queue.open());
    QCOMPARE(drain(queue), numbered("a", 0, 10));
}

void TestDiskQueue::fullDisk()
{
    QTemporaryDir directory;
    QSKIP_UNLESS(Faults::mountTmpfs(directory.path(), 256 * 1024));
    const auto unmount = qScopeGuard([&] { Faults::unmount(directory.path()); });
    const QString folder = directory.filePath(QStringLiteral("forward-queue"));
    DiskQueue queue(folder, 64 * 1024 * 1024);
    QVERIFY(!queue.open());
    const QString filler = Faults::fillFileSystem(directory.path(), 64 * 1024);
    QVERIFY(!filler.isEmpty());

    QList<QByteArray> written;
    std::optional<QString> problem;
    for (int batch = 0; !problem && batch < 100; ++batch) {
        const QList<QByteArray> messages = numbered(QByteArray(200, '-'), batch * 50, 50);
        problem = queue.append(asVector(messages));
        if (!problem)
            written += messages;
    }
    QVERIFY(problem);
    QVERIFY2(problem->endsWith(QStringLiteral("No space left on device")), qPrintable(*problem));
    QVERIFY(!written.isEmpty());

    // Nothing of the refused batch is on disk, and writing works again once there is room.
    QFile::remove(filler);
    QVERIFY(!queue.append({"after"}));
    QCOMPARE(drain(queue), written + QList<QByteArray>{"after"});
}

void TestDiskQueue::oneQueuePerFolder()
{
    QTemporaryDir directory;
    DiskQueue first(directory.path(), 1024 * 1024);
    QVERIFY(!first.open());
    DiskQueue second(directory.path(), 1024 * 1024);
    QCOMPARE(second.open(),
             QStringLiteral("The queue in %1 is in use by another Corvane").arg(directory.path()));
}

QTEST_APPLESS_MAIN(TestDiskQueue)
#include "tst_diskqueue.moc"
