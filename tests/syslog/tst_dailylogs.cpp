// Earlier days: finding the daily files in "logfiles" and reading one back as lines.
#include "common/error.h"
#include "syslog/dailylogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

class TestDailyLogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsDailyFilesNewestFirst();
    void splitsLines_data();
    void splitsLines();
    void readsOnlyRegularFiles();
};

namespace {

// Any failed open or short write stops the whole test run through qFatal, so no case runs against
// a half-written fixture.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the fixture file");
}

} // namespace

void TestDailyLogs::listsDailyFilesNewestFirst()
{
    QTemporaryDir dir;
    // Before the "logfiles" folder exists, listing gives an empty list rather than an error.
    QCOMPARE(Syslog::listDailyLogs(dir.path(), QDate(2024, 3, 5)).size(), 0); // no logfiles yet
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("logfiles")));
    const QDir logFiles(dir.filePath(QStringLiteral("logfiles")));
    // Each file holds one line, so only the names decide what is listed; notes.txt, the dashed
    // name and the zero-padded day are absent from the expected list below.
    for (const char *name :
         {"syslog_4_3_24.txt", "syslog_5_3_24.txt", "syslog_31_12_99.txt", "syslog_1_1_24.txt", "notes.txt",
          "syslog_5-3-24_14_5_9.txt", "syslog_05_3_24.txt"})
        writeFile(logFiles.filePath(QLatin1String(name)), "x\r\n");
    QVERIFY(logFiles.mkdir(QStringLiteral("syslog_3_3_24.txt"))); // a directory is no day

    QList<QDate> dates;
    QStringList names;
    for (const Syslog::DailyLogFile &file : Syslog::listDailyLogs(dir.path(), QDate(2024, 3, 5))) {
        dates.append(file.date);
        names.append(QFileInfo(file.path).fileName());
        // Each path is the listed file inside "logfiles", not a bare name or a path under the root
        // folder.
        QCOMPARE(QFileInfo(file.path).absolutePath(), logFiles.absolutePath());
    }
    // "99" would lie ahead in this century: it is 1999.
    QCOMPARE(names,
             QStringList({QStringLiteral("syslog_5_3_24.txt"), QStringLiteral("syslog_4_3_24.txt"),
                          QStringLiteral("syslog_1_1_24.txt"), QStringLiteral("syslog_31_12_99.txt")}));
    // The last entry is the oldest day, so it is the one where the century is chosen.
    QCOMPARE(dates.last(), QDate(1999, 12, 31));
}

void TestDailyLogs::splitsLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("lines");
    // An empty file gives no lines, not one empty line.
    QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << QList<QByteArray>{"one", "two"};
    QTest::newRow("lone LF") << QByteArray("one\ntwo\n") << QList<QByteArray>{"one", "two"};
    // A final line with no ending is still kept; a trailing line ending adds no empty line after
    // it.
    QTest::newRow("last line without ending") << QByteArray("one\r\ntwo") << QList<QByteArray>{"one", "two"};
    QTest::newRow("empty line kept") << QByteArray("one\r\n\r\ntwo\r\n")
                                     << QList<QByteArray>{"one", "", "two"};
    // Only LF ends a line: a CR elsewhere stays in the text, and one before LF is removed.
    QTest::newRow("CR inside a line") << QByteArray("a\rb\r\n") << QList<QByteArray>{"a\rb"};
    // The bytes come back as they are, with no text decoding.
    QTest::newRow("Latin-1 bytes") << QByteArray("caf\xe9\r\n") << QList<QByteArray>{"caf\xe9"};
}

void TestDailyLogs::splitsLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArray>, lines);
    const QList<QByteArray> split = Syslog::splitLogLines(content);
    // The sizes are compared first, so a missing or extra line fails here before any index past
    // the shorter list is read.
    QCOMPARE(split.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(split.at(i), lines.at(i));
}

// A FIFO named like a day would block the reader for good.
void TestDailyLogs::readsOnlyRegularFiles()
{
    QTemporaryDir dir;
    const QString day = dir.filePath(QStringLiteral("syslog_5_3_24.txt"));
    writeFile(day, "one\r\ntwo\r\n");
    QCOMPARE(Syslog::readDailyLog(day).size(), 2);

    const QString fifo = dir.filePath(QStringLiteral("syslog_4_3_24.txt"));
    // A FIFO named like a day shows that the name alone is not enough to be read.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    try {
        Syslog::readDailyLog(fifo);
        QFAIL("a FIFO was read");
    } catch (const Util::Error &error) {
        // The path must be in the message; on failure the message is printed.
        QVERIFY2(error.message().contains(fifo), qPrintable(error.message()));
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDailyLogs)
#include "tst_dailylogs.moc"
