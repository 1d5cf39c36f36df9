// The daily log file: its name per date and appending lines to it.
#include "common/error.h"
#include "faults.h"
#include "syslog/dailylog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <sys/stat.h>

class TestDailyLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileName_data();
    void fileName();
    void appendsLinesPerDay();
    void missingDirectoryFails();
    void followsThePath();
    void fullDiskKeepsWholeLines();
    void onlyRegularFiles_data();
    void onlyRegularFiles();
};

namespace {

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

void TestDailyLog::fileName_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("name");
    QTest::newRow("5 March 2024") << QDate(2024, 3, 5) << QStringLiteral("syslog_5_3_24.txt");
    QTest::newRow("12 October 2023") << QDate(2023, 10, 12) << QStringLiteral("syslog_12_10_23.txt");
    QTest::newRow("1 January 2005") << QDate(2005, 1, 1) << QStringLiteral("syslog_1_1_05.txt");
    QTest::newRow("31 December 2000") << QDate(2000, 12, 31) << QStringLiteral("syslog_31_12_00.txt");
}

void TestDailyLog::fileName()
{
    QFETCH(QDate, date);
    QFETCH(QString, name);
    QCOMPARE(Syslog::dailyLogFileName(date), name);
    QCOMPARE(Syslog::dailyLogPath(QStringLiteral("/opt/corvane"), date),
             QStringLiteral("/opt/corvane/logfiles/") + name);
}

void TestDailyLog::appendsLinesPerDay()
{
    QTemporaryDir programDir;
    QVERIFY(QDir(programDir.path()).mkdir(QStringLiteral("logfiles")));
    const QString march5 = programDir.filePath(QStringLiteral("logfiles/syslog_5_3_24.txt"));
    QFile earlier(march5);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier\r\n");
    earlier.close();

    Syslog::DailyLog log(programDir.path());
    log.WriteDailyLog(QDate(2024, 3, 5), {"one >>Kernel.Warning<<\x01\xe4"});
    // Each line is in the file as soon as it is written, while the file stays open.
    QCOMPARE(fileContent(march5), QByteArray("earlier\r\none >>Kernel.Warning<<\x01\xe4\r\n"));
    log.WriteDailyLog(QDate(2024, 3, 5), {"two", "and more"});
    log.WriteDailyLog(QDate(2024, 3, 6), {"three"});

    QCOMPARE(fileContent(march5),
             QByteArray("earlier\r\none >>Kernel.Warning<<\x01\xe4\r\ntwo\r\nand more\r\n"));
    QCOMPARE(fileContent(programDir.filePath(QStringLiteral("logfiles/syslog_6_3_24.txt"))),
             QByteArray("three\r\n"));
}

void TestDailyLog::missingDirectoryFails()
{
    QTemporaryDir programDir;
    Syslog::DailyLog log(programDir.path());
    QVERIFY_THROWS_EXCEPTION(Util::Error, log.WriteDailyLog(QDate(2024, 3, 5), {"line"}));
    QVERIFY(QDir(programDir.path()).isEmpty());
}

// The open file is given up when its path no longer names it: a file moved
// away (log rotation) or deleted gets a new file; a directory taken away fails
// at the very next line.
void TestDailyLog::followsThePath()
{
    QTemporaryDir programDir;
    QVERIFY(QDir(programDir.path()).mkdir(QStringLiteral("logfiles")));
    const QString path = programDir.filePath(QStringLiteral("logfiles/syslog_5_3_24.txt"));
    Syslog::DailyLog log(programDir.path());
    const QDate day(2024, 3, 5);

    log.WriteDailyLog(day, {"one"});
    QVERIFY(QFile::rename(path, path + QStringLiteral(".old")));
    QThread::msleep(150); // a moved file is noticed within 100 ms
    log.WriteDailyLog(day, {"two"});
    QCOMPARE(fileContent(path + QStringLiteral(".old")), QByteArray("one\r\n"));
    QCOMPARE(fileContent(path), QByteArray("two\r\n"));

    QVERIFY(QFile::remove(path));
    log.WriteDailyLog(day, {"three"});
    QCOMPARE(fileContent(path), QByteArray("three\r\n"));

    QVERIFY(QDir(programDir.filePath(QStringLiteral("logfiles"))).removeRecursively());
    QVERIFY_THROWS_EXCEPTION(Util::Error, log.WriteDailyLog(day, {"lost"}));
    QVERIFY(QDir(programDir.path()).mkdir(QStringLiteral("logfiles")));
    log.WriteDailyLog(day, {"back"});
    QCOMPARE(fileContent(path), QByteArray("back\r\n"));
}

// A disk that fills up in the middle of a line: the piece is cut away again,
// so once space returns the next line starts on a line of its own.
void TestDailyLog::fullDiskKeepsWholeLines()
{
    QTemporaryDir programDir;
    const QString logfiles = programDir.filePath(QStringLiteral("logfiles"));
    QVERIFY(QDir().mkdir(logfiles));
    QSKIP_UNLESS(Faults::mountTmpfs(logfiles, 64 * 1024));
    const auto unmount = qScopeGuard([&] { Faults::unmount(logfiles); });
    // One page of 4096 bytes left: four lines of 1000 bytes fit, the fifth breaks off.
    const QString filler = Faults::fillFileSystem(logfiles, 4096);
    QVERIFY(!filler.isEmpty());

    Syslog::DailyLog log(programDir.path());
    const QDate day(2024, 3, 5);
    const QString path = programDir.filePath(QStringLiteral("logfiles/syslog_5_3_24.txt"));
    const auto line = [](char c) {
        return QByteArray(998, c);
    };
    try {
        log.WriteDailyLog(day, {line('a'), line('b'), line('c'), line('d'), line('e'), line('f')});
        QFAIL("a full disk raised no error");
    } catch (const Util::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("No space left on device"));
    }
    const QByteArray kept = line('a') + "\r\n" + line('b') + "\r\n" + line('c') + "\r\n" + line('d') + "\r\n";
    QCOMPARE(fileContent(path), kept);
    QVERIFY_THROWS_EXCEPTION(Util::Error, log.WriteDailyLog(day, {line('g')}));
    QCOMPARE(fileContent(path), kept);

    QVERIFY(QFile::remove(filler));
    log.WriteDailyLog(day, {"back"});
    QCOMPARE(fileContent(path), kept + "back\r\n");
}

// A FIFO in the file's place must not block the UI thread, a directory must
// not be taken for the file.
void TestDailyLog::onlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("directory") << QStringLiteral("directory");
    QTest::newRow("link to a FIFO") << QStringLiteral("link");
}

void TestDailyLog::onlyRegularFiles()
{
    QFETCH(QString, kind);
    QTemporaryDir programDir;
    QVERIFY(QDir(programDir.path()).mkdir(QStringLiteral("logfiles")));
    const QString path = programDir.filePath(QStringLiteral("logfiles/syslog_5_3_24.txt"));
    const QString fifo = programDir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    if (kind == QStringLiteral("fifo"))
        QVERIFY(QFile::rename(fifo, path));
    else if (kind == QStringLiteral("directory"))
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(QFile::link(fifo, path));

    Syslog::DailyLog log(programDir.path());
    try {
        log.WriteDailyLog(QDate(2024, 3, 5), {"line"});
        QFAIL("no error raised");
    } catch (const Util::Error &error) {
        QVERIFY2(error.message().contains(path), qPrintable(error.message()));
    }
}

QTEST_APPLESS_MAIN(TestDailyLog)
#include "tst_dailylog.moc"
