// Keeping "logfiles" tidy: which names are daily files, which days are old
// enough, and deleting them from a real directory.
#include "syslog/logretention.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestLogRetention : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileDate_data();
    void fileDate();
    void expired_data();
    void expired();
    void nextDateCheck_data();
    void nextDateCheck();
    void deletesOnlyOldDailyFiles();
    void sweepsAtStartAndAfterMidnight();
};

namespace {

const QDate today(2024, 3, 5);

void touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("line\r\n") != 6)
        qFatal("cannot write the fixture file");
}

} // namespace

void TestLogRetention::fileDate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDate>("date"); // invalid: not a daily file's name
    QTest::newRow("one-digit day and month") << QStringLiteral("syslog_5_3_24.txt") << QDate(2024, 3, 5);
    QTest::newRow("two-digit day and month") << QStringLiteral("syslog_31_12_23.txt") << QDate(2023, 12, 31);
    QTest::newRow("year with leading zero") << QStringLiteral("syslog_1_1_05.txt") << QDate(2005, 1, 1);
    QTest::newRow("ahead in this century") << QStringLiteral("syslog_1_1_99.txt") << QDate(2099, 1, 1);
    QTest::newRow("leading zero on day") << QStringLiteral("syslog_05_3_24.txt") << QDate();
    QTest::newRow("leading zero on month") << QStringLiteral("syslog_5_03_24.txt") << QDate();
    QTest::newRow("four-digit year") << QStringLiteral("syslog_5_3_2024.txt") << QDate();
    QTest::newRow("no such day") << QStringLiteral("syslog_30_2_24.txt") << QDate();
    QTest::newRow("month 13") << QStringLiteral("syslog_1_13_24.txt") << QDate();
    QTest::newRow("saved list") << QStringLiteral("syslog_5-3-24_14_5_9.txt") << QDate();
    QTest::newRow("copy") << QStringLiteral("syslog_5_3_24.txt.bak") << QDate();
    QTest::newRow("other case") << QStringLiteral("SYSLOG_5_3_24.TXT") << QDate();
    QTest::newRow("prefix") << QStringLiteral("old_syslog_5_3_24.txt") << QDate();
    QTest::newRow("blank") << QStringLiteral("syslog_5_3_24 .txt") << QDate();
}

void TestLogRetention::fileDate()
{
    QFETCH(QString, name);
    QFETCH(QDate, date);
    const auto read = Syslog::dailyLogFileDate(name, today);
    QCOMPARE(read.has_value(), date.isValid());
    if (read)
        QCOMPARE(*read, date);
}

void TestLogRetention::expired_data()
{
    QTest::addColumn<int>("keepDays");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expired");
    const QStringList week{QStringLiteral("syslog_5_3_24.txt"),  QStringLiteral("syslog_4_3_24.txt"),
                           QStringLiteral("syslog_3_3_24.txt"),  QStringLiteral("syslog_2_3_24.txt"),
                           QStringLiteral("syslog_29_2_24.txt"), QStringLiteral("syslog_5_3_23.txt"),
                           QStringLiteral("notes.txt"),          QStringLiteral("syslog_6_3_24.txt")};
    QTest::newRow("0 keeps everything") << 0 << week << QStringList();
    QTest::newRow("negative keeps everything") << -3 << week << QStringList();
    QTest::newRow("1 keeps today and yesterday")
        << 1 << week
        << QStringList{QStringLiteral("syslog_3_3_24.txt"), QStringLiteral("syslog_2_3_24.txt"),
                       QStringLiteral("syslog_29_2_24.txt"), QStringLiteral("syslog_5_3_23.txt")};
    QTest::newRow("5 days reach back over February 29")
        << 5 << week << QStringList{QStringLiteral("syslog_5_3_23.txt")};
    QTest::newRow("a year and more") << 365 << week << QStringList{QStringLiteral("syslog_5_3_23.txt")};
    QTest::newRow("366 days") << 366 << week << QStringList();
}

void TestLogRetention::expired()
{
    QFETCH(int, keepDays);
    QFETCH(QStringList, names);
    QFETCH(QStringList, expired);
    QCOMPARE(Syslog::expiredDailyLogs(names, today, keepDays), expired);
}

void TestLogRetention::nextDateCheck_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("msecs");
    QTest::newRow("just before midnight") << QDateTime(today, QTime(23, 59, 0)) << 61'000;
    QTest::newRow("afternoon: an hour at most") << QDateTime(today, QTime(14, 5, 9)) << 3'600'000;
    QTest::newRow("at the check itself") << QDateTime(today, QTime(23, 59, 59, 500)) << 1'500;
}

void TestLogRetention::nextDateCheck()
{
    QFETCH(QDateTime, now);
    QFETCH(int, msecs);
    QCOMPARE(Syslog::msecsToNextDateCheck(now), msecs);
}

void TestLogRetention::deletesOnlyOldDailyFiles()
{
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    QDir dir(programDir.path());
    QVERIFY(dir.mkdir(QStringLiteral("logfiles")));
    QVERIFY(dir.cd(QStringLiteral("logfiles")));
    const QStringList kept{
        QStringLiteral("syslog_5_3_24.txt"),        QStringLiteral("syslog_3_3_24.txt"),
        QStringLiteral("syslog_05_2_24.txt"),       QStringLiteral("syslog_1_2_24.txt.bak"),
        QStringLiteral("syslog_1-2-24_10_0_0.txt"), QStringLiteral("readme.txt")};
    for (const QString &name : kept)
        touch(dir.filePath(name));
    touch(dir.filePath(QStringLiteral("syslog_1_2_24.txt")));
    touch(dir.filePath(QStringLiteral("syslog_28_2_24.txt")));
    // Named like daily files, but a directory and a link are not the program's.
    QVERIFY(dir.mkdir(QStringLiteral("syslog_2_2_24.txt")));
    touch(programDir.filePath(QStringLiteral("elsewhere.txt")));
    QVERIFY(QFile::link(programDir.filePath(QStringLiteral("elsewhere.txt")),
                        dir.filePath(QStringLiteral("syslog_3_2_24.txt"))));

    QCOMPARE(Syslog::deleteExpiredDailyLogs(programDir.path(), today, 2), 2);

    QStringList remaining = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    QStringList expected =
        kept + QStringList{QStringLiteral("syslog_2_2_24.txt"), QStringLiteral("syslog_3_2_24.txt")};
    remaining.sort();
    expected.sort();
    QCOMPARE(remaining, expected);
    QVERIFY(QFile::exists(programDir.filePath(QStringLiteral("elsewhere.txt"))));
    QCOMPARE(Syslog::deleteExpiredDailyLogs(programDir.path() + QStringLiteral("/missing"), today, 2), 0);
}

void TestLogRetention::sweepsAtStartAndAfterMidnight()
{
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    QVERIFY(QDir(programDir.path()).mkdir(QStringLiteral("logfiles")));
    const QString march3 = programDir.filePath(QStringLiteral("logfiles/syslog_3_3_24.txt"));
    const QString march4 = programDir.filePath(QStringLiteral("logfiles/syslog_4_3_24.txt"));
    touch(march3);
    touch(march4);

    // A second before the check after midnight, so the test waits that second.
    QDateTime now(today, QTime(23, 59, 59, 999));
    Syslog::LogRetention retention(programDir.path(), [&now] { return now; });
    QSignalSpy swept(&retention, &Syslog::LogRetention::swept);
    retention.start(1);
    QCOMPARE(swept.size(), 1);
    QCOMPARE(swept.first().first().toInt(), 1);
    QVERIFY(!QFile::exists(march3));
    QVERIFY(QFile::exists(march4));

    now = QDateTime(today.addDays(1), QTime(0, 0, 1));
    QVERIFY(swept.wait(5000));
    QCOMPARE(swept.last().first().toInt(), 1);
    QVERIFY(!QFile::exists(march4));
}

QTEST_GUILESS_MAIN(TestLogRetention)
#include "tst_logretention.moc"
