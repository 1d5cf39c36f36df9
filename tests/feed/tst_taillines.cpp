// The last lines of a daily file, read from its end: exact lines whatever the
// line ends, the limits and the blocks the file is read in.
#include "common/error.h"
#include "feed/taillines.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using Feed::readLastLines;

// Each test writes one file into a temporary directory and reads it back with Feed::readLastLines;
// the helper reuses one file name and truncates it, so each row overwrites the previous content.
class TestTailLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lastLines_data();
    void lastLines();
    void acrossBlocks();
    void missingFileHasNone();
    void onlyRegularFiles();

private:
    QString write(const QByteArray &content);

    QTemporaryDir m_directory;
};

QString TestTailLines::write(const QByteArray &content)
{
    const QString path = m_directory.filePath(QStringLiteral("syslog_5_3_24.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestTailLines::lastLines_data()
{
    QTest::addColumn<QByteArray>("content");
    // maxLines caps how many lines come back and maxBytes how far back from the end is read;
    // expected lines carry no line end.
    QTest::addColumn<qsizetype>("maxLines");
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    const QByteArray three("one\r\ntwo\r\nthree\r\n");
    QTest::newRow("all") << three << qsizetype(10) << qsizetype(1000)
                         << QList<QByteArray>{"one", "two", "three"};
    QTest::newRow("the last two") << three << qsizetype(2) << qsizetype(1000)
                                  << QList<QByteArray>{"two", "three"};
    QTest::newRow("none asked") << three << qsizetype(0) << qsizetype(1000) << QList<QByteArray>{};
    QTest::newRow("LF alone") << QByteArray("a\nb\n") << qsizetype(5) << qsizetype(1000)
                              << QList<QByteArray>{"a", "b"};
    QTest::newRow("last line unended")
        << QByteArray("a\r\nb\r\nhalf") << qsizetype(2) << qsizetype(1000) << QList<QByteArray>{"b", "half"};
    // Only a CR right before the LF is stripped; a lone CR stays a byte of the line.
    QTest::newRow("CR inside a line stays")
        << QByteArray("a\rb\r\n") << qsizetype(5) << qsizetype(1000) << QList<QByteArray>{"a\rb"};
    QTest::newRow("empty lines") << QByteArray("\r\n\r\nx\r\n") << qsizetype(5) << qsizetype(1000)
                                 << QList<QByteArray>{"", "", "x"};
    // three is 17 bytes (5 + 5 + 7); the last 12 start exactly at "two", so both whole lines come
    // back.
    QTest::newRow("byte limit at a line's start")
        << three << qsizetype(10) << qsizetype(12) << QList<QByteArray>{"two", "three"};
    // The last 11 bytes begin at "wo\r\n"; that partial line is dropped rather than returned,
    // leaving only "three".
    QTest::newRow("byte limit cuts a line off")
        << three << qsizetype(10) << qsizetype(11) << QList<QByteArray>{"three"};
    QTest::newRow("empty file") << QByteArray() << qsizetype(10) << qsizetype(1000) << QList<QByteArray>{};
    // The length argument keeps the NUL, where the C string would otherwise end; lines are raw
    // bytes, not text.
    QTest::newRow("NUL and high bytes") << QByteArray("\0\xff\r\n", 4) << qsizetype(10) << qsizetype(1000)
                                        << QList<QByteArray>{QByteArray("\0\xff", 2)};
}

void TestTailLines::lastLines()
{
    QFETCH(QByteArray, content);
    QFETCH(qsizetype, maxLines);
    QFETCH(qsizetype, maxBytes);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(readLastLines(write(content), maxLines, maxBytes), lines);
}

// A day of 60,000 lines spans several of the blocks the file is read in.
void TestTailLines::acrossBlocks()
{
    QByteArray content;
    for (int i = 0; i < 60'000; ++i)
        content += "Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<<4>line " +
                   QByteArray::number(i) + "\r\n";
    const QString path = write(content);

    const QList<QByteArray> last = readLastLines(path, 50'000, qsizetype(64) << 20);
    QCOMPARE(last.size(), 50'000);
    QVERIFY(last.first().endsWith(" 10000"));
    QVERIFY(last.last().endsWith(" 59999"));

    const QList<QByteArray> all = readLastLines(path, 100'000, qsizetype(64) << 20);
    QCOMPARE(all.size(), 60'000);
    QVERIFY(all.first().endsWith(" 0"));
}

void TestTailLines::missingFileHasNone()
{
    // A file never written yields an empty list, not an exception.
    QVERIFY(readLastLines(m_directory.filePath(QStringLiteral("syslog_6_3_24.txt")), 10, 1000).isEmpty());
}

void TestTailLines::onlyRegularFiles()
{
    const QString fifo = m_directory.filePath(QStringLiteral("fifo"));
    // A FIFO and a directory are not regular files: both must raise Util::Error, unlike a missing
    // file.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY_THROWS_EXCEPTION(Util::Error, readLastLines(fifo, 10, 1000));
    QVERIFY_THROWS_EXCEPTION(Util::Error, readLastLines(m_directory.path(), 10, 1000));
}

QTEST_APPLESS_MAIN(TestTailLines)
#include "tst_taillines.moc"
