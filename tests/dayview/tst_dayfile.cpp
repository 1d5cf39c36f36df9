// A daily file read straight into the list's storage: the same lines as the
// daily log's own reader finds, the same errors, and no more memory than the
// day's size and the store's cost per line.
#include "common/error.h"
#include "dayview/dayfile.h"
#include "syslog/dailylogs.h"
#include "viewer/loglistmodel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <malloc.h>
#include <sys/stat.h>

class TestDayFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheLinesOfTheDay_data();
    void readsTheLinesOfTheDay();
    void reportsWhatItCannotRead();
    void largeDayCostsItsSizeAndTheLines();

private:
    QString fileWith(const QByteArray &content)
    {
        const QString path = m_dir.filePath(QStringLiteral("syslog_4_3_24.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            qFatal("cannot write the fixture file");
        return path;
    }

    QTemporaryDir m_dir;
};

namespace {

QList<QByteArray> storedLines(const Viewer::LineStore &store)
{
    QList<QByteArray> lines;
    for (int row = 0; row < store.lineCount(); ++row)
        lines.append(store.line(row).toByteArray());
    return lines;
}

// A field of /proc/self/status in KiB.
qint64 statusKiB(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ':', 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
}

// The peak of the resident memory is counted afresh from here on, after the
// heap has given back what earlier tests freed (else the store would reuse it
// unseen).
bool resetPeakMemory()
{
    ::malloc_trim(0);
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return bool(clearRefs);
}

} // namespace

void TestDayFile::readsTheLinesOfTheDay_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("LF") << QByteArray("one\ntwo\n");
    QTest::newRow("no ending on the last line") << QByteArray("one\r\ntwo");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("empty lines") << QByteArray("\r\n\n\r\nx\r\n");
    QTest::newRow("a lone CR at the end") << QByteArray("one\r\n\r");
    QTest::newRow("CR inside a line") << QByteArray("a\rb\r\n");
    QTest::newRow("NUL and high bytes") << QByteArray("a\0b\xff\r\n", 7);
    // Lines that run across the pieces the file is read in.
    QByteArray many;
    for (int i = 0; i < 200000; ++i)
        many +=
            "Tue 05.03.2024 14:05:09 : 10.0.0.1 >>User.Notice<<<13>line " + QByteArray::number(i) + "\r\n";
    QTest::newRow("many lines over several pieces") << many;
    QTest::newRow("a line longer than a piece") << "short\r\n" + QByteArray(3 << 20, 'x') + "\r\nafter";
    QTest::newRow("CR LF split between pieces") << QByteArray((1 << 20) - 1, 'y') + "\r\nnext";
}

void TestDayFile::readsTheLinesOfTheDay()
{
    QFETCH(QByteArray, content);
    const Viewer::LineStore store = DayView::readDayFile(fileWith(content));
    QCOMPARE(storedLines(store), Syslog::splitLogLines(content));
}

void TestDayFile::reportsWhatItCannotRead()
{
    const QString missing = m_dir.filePath(QStringLiteral("gone.txt"));
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.txt"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Sparse: a size beyond the limit costs no disk.
    const QString huge = m_dir.filePath(QStringLiteral("huge.txt"));
    QFile file(huge);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(Syslog::DailyLogReadLimit + 1));
    file.close();

    const QList<std::pair<QString, QString>> cases = {
        {missing, QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing)},
        {fifo, QStringLiteral("Cannot open file \"%1\". It is not a regular file.").arg(fifo)},
        {huge, QStringLiteral("Cannot open file \"%1\". It is larger than 1024 MiB.").arg(huge)},
    };
    for (const auto &[path, message] : cases) {
        try {
            DayView::readDayFile(path);
            QFAIL(qPrintable(QStringLiteral("no error for ") + path));
        } catch (const Util::Error &error) {
            QCOMPARE(error.message(), message);
        }
    }
}

// 64 MiB of the shortest lines, as any sender can shape a day: reading it and
// handing it to the list peaks at no more than the file's size, a slot per line
// and 8 MiB for the pieces, the blocks' tails and the heap's own bookkeeping.
// The whole file beside a list of its lines took several times the file.
void TestDayFile::largeDayCostsItsSizeAndTheLines()
{
    QByteArray chunk;
    for (int i = 0; i < 1000; ++i)
        chunk += "x " + QByteArray::number(i % 10) + "\r\n";
    QString path = fileWith({});
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        while (file.size() < (qint64(64) << 20))
            QCOMPARE(file.write(chunk), chunk.size());
    }
    const qint64 fileSize = QFileInfo(path).size();
    if (!resetPeakMemory())
        QSKIP("this system cannot reset the peak of the resident memory");
    const qint64 before = statusKiB("VmRSS") << 10;

    Viewer::LogListModel model;
    model.adoptLines(DayView::readDayFile(path));
    const qint64 growth = (statusKiB("VmHWM") << 10) - before;

    QCOMPARE(model.lineCount(), int(fileSize / 5));
    QCOMPARE(model.line(model.lineCount() - 1), QByteArray("x 9"));
    const qint64 bound =
        fileSize + qint64(model.lineCount()) * Viewer::LineStore::bytesPerLine + (qint64(8) << 20);
    qInfo("file %.1f MiB, %d lines, peak growth %.1f MiB, bound %.1f MiB", fileSize / 1048576.0,
          model.lineCount(), growth / 1048576.0, bound / 1048576.0);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's shadow memory and quarantine make the peak meaningless");
#endif
    QVERIFY2(growth <= bound, qPrintable(QStringLiteral("%1 bytes").arg(growth)));
}

QTEST_GUILESS_MAIN(TestDayFile)
#include "tst_dayfile.moc"
