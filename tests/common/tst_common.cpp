// The shared helpers: strict integer reading, text lines, regional time stamps.
#include "common/error.h"
#include "common/regionaltime.h"
#include "common/strictint.h"
#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <sys/stat.h>

// Data-driven QtTest cases: each slot ending in _data fills a table, and QtTest runs the slot of
// the same name once per row. QFETCH reads the row's columns by the names given to addColumn.
class TestCommon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void strToInt_data();
    void strToInt();
    void readTextLines_data();
    void readTextLines();
    void appendLineCrLf();
    void onlyRegularFiles_data();
    void onlyRegularFiles();
    void regionalDateTime_data();
    void regionalDateTime();
};

// Each row pairs a text with whether StrToInt must accept it and, if so, its value. Invalid rows
// carry 0, which the test never reads. Worked values: "$1F" is 1*16+15 = 31. "-$10" negates hex 16
// to -16. "2147483648" is one past the int maximum, so it is refused. "$100000000" is 16^8, beyond
// 32 bits.
void TestCommon::strToInt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("leading blanks") << QByteArray("  12") << true << 12;
    QTest::newRow("plus") << QByteArray("+7") << true << 7;
    QTest::newRow("minus") << QByteArray("-3") << true << -3;
    QTest::newRow("dollar hex") << QByteArray("$1F") << true << 31;
    QTest::newRow("0x hex") << QByteArray("0x1f") << true << 31;
    QTest::newRow("x hex") << QByteArray("x1F") << true << 31;
    QTest::newRow("signed hex") << QByteArray("-$10") << true << -16;
    QTest::newRow("int max") << QByteArray("2147483647") << true << 2147483647;
    // The literal 2147483648 does not fit an int, so the minimum is written as a long long and
    // then cast to int.
    QTest::newRow("int min") << QByteArray("-2147483648") << true << int(-2147483648LL);
    QTest::newRow("trailing blank") << QByteArray("12 ") << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("letters") << QByteArray("abc") << false << 0;
    QTest::newRow("over int max") << QByteArray("2147483648") << false << 0;
    QTest::newRow("sign alone") << QByteArray("-") << false << 0;
    QTest::newRow("prefix alone") << QByteArray("$") << false << 0;
    QTest::newRow("hex too big") << QByteArray("$100000000") << false << 0;
    // Only spaces count as leading blanks: a tab makes the text invalid, just as a trailing space
    // does in the row above.
    QTest::newRow("tab is no blank") << QByteArray("\t5") << false << 0;
}

// Valid rows compare the result and return at once. Invalid rows must throw Util::Error whose
// message quotes the text exactly.
void TestCommon::strToInt()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    if (valid) {
        QCOMPARE(Util::StrToInt(text), value);
        return;
    }
    try {
        Util::StrToInt(text);
        // Reached only when StrToInt returned instead of throwing. QFAIL records the failure and
        // leaves the function.
        QFAIL("no error raised");
    } catch (const Util::Error &error) {
        // The bytes are decoded as Latin-1 to build the expected message, so the empty row expects
        // the quotes with nothing between them.
        QCOMPARE(error.message(),
                 QStringLiteral("'%1' is not a valid integer value.").arg(QString::fromLatin1(text)));
    }
}

// The expected lines show the rules. CR LF and LF both end a line. A last line without an ending
// still counts. A CR not followed by LF stays in the line. An empty file gives no lines, not one
// empty line.
void TestCommon::readTextLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QList<QByteArray>{"a", "b"};
    QTest::newRow("lf, no final end") << QByteArray("a\n\nb") << QList<QByteArray>{"a", "", "b"};
    QTest::newRow("lone cr stays") << QByteArray("a\rb\n") << QList<QByteArray>{"a\rb"};
    QTest::newRow("final cr kept") << QByteArray("a\r") << QList<QByteArray>{"a\r"};
}

void TestCommon::readTextLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArray>, lines);
    // The directory and the file in it are removed when dir goes out of scope. The content is
    // written as raw bytes, so the reader sees exactly the row's data.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(Util::readTextLines(path), lines);
    // lineOrEmpty at index size(), one past the last line, must give an empty array. For example,
    // the "crlf" row asks for index 2 of two lines.
    QCOMPARE(Util::lineOrEmpty(lines, lines.size()), QByteArray());
}

// Each call appends the text plus CR LF, and the first call creates the file. The control byte and
// the high byte pass through unchanged. A path under a directory that does not exist must throw
// Util::Error.
void TestCommon::appendLineCrLf()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    Util::appendLineCrLf(path, "one");
    Util::appendLineCrLf(path, "two\x01\xe4");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("one\r\ntwo\x01\xe4\r\n"));
    QVERIFY_THROWS_EXCEPTION(Util::Error,
                             Util::appendLineCrLf(dir.filePath(QStringLiteral("missing/f.txt")), "x"));
}

// The program's own files: a FIFO must not block, a device must not be read
// without end, a file far too large is refused; each error names the file.
void TestCommon::onlyRegularFiles_data()
{
    // kind chooses what f.txt is made as. reason is a fragment that the error message must
    // contain, compared without regard to case.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral("not a regular file");
    QTest::newRow("directory") << QStringLiteral("directory") << QStringLiteral("not a regular file");
    QTest::newRow("link to a device") << QStringLiteral("device") << QStringLiteral("not a regular file");
    QTest::newRow("over the limit") << QStringLiteral("large") << QStringLiteral("larger than 1 MiB");
}

void TestCommon::onlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    if (kind == QStringLiteral("fifo")) {
        // mkfifo returns 0 on success; any other value stops the row here.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
    } else if (kind == QStringLiteral("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QStringLiteral("device")) {
        // QFile::link makes a symbolic link, so f.txt is a link whose target is a device. The
        // expected reason requires the target's type to be judged.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over the limit is enough to trip the size check. resize extends the file
        // without writing its content.
        QVERIFY(file.resize(Util::SettingsFileLimit + 1));
    }
    // Runs access and requires a Util::Error whose message names the path and contains expected.
    // With an empty expected string, contains() is always true, so only the path is checked. QFAIL
    // inside the lambda returns only from the lambda: the failure is recorded, and the remaining
    // checks still run.
    const auto expectError = [&](const std::function<void()> &access, const QString &expected) {
        try {
            access();
            QFAIL("no error raised");
        } catch (const Util::Error &error) {
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
            QVERIFY2(error.message().contains(expected, Qt::CaseInsensitive), qPrintable(error.message()));
        }
    };
    expectError([&] { Util::readTextLines(path); }, reason);
    // checkRegularFile, given the same limit, must report the same reason as readTextLines.
    expectError([&] { Util::checkRegularFile(path, Util::SettingsFileLimit); }, reason);
    // Opening for writing may fail before the check, with the system's reason.
    if (kind != QStringLiteral("large"))
        expectError([&] { Util::appendLineCrLf(path, "line"); }, QString());
}

// date and time are % patterns applied to moment. A moment at exactly midnight gives the date
// alone, while one second later gives both parts. In the 12-hour row, hour 14 becomes "02" with
// "PM".
void TestCommon::regionalDateTime_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QByteArray>("text");
    const QDate day(2023, 10, 12);
    QTest::newRow("german") << QDateTime(day, QTime(14, 5, 9)) << QByteArray("%d.%m.%Y")
                            << QByteArray("%H:%M:%S") << QByteArray("12.10.2023 14:05:09");
    QTest::newRow("midnight: date alone") << QDateTime(day, QTime(0, 0, 0)) << QByteArray("%d.%m.%Y")
                                          << QByteArray("%H:%M:%S") << QByteArray("12.10.2023");
    QTest::newRow("one second past") << QDateTime(day, QTime(0, 0, 1)) << QByteArray("%d.%m.%Y")
                                     << QByteArray("%H:%M:%S") << QByteArray("12.10.2023 00:00:01");
    QTest::newRow("12-hour") << QDateTime(day, QTime(14, 5, 9)) << QByteArray("%m/%d/%Y")
                             << QByteArray("%I:%M:%S %p") << QByteArray("10/12/2023 02:05:09 PM");
}

void TestCommon::regionalDateTime()
{
    QFETCH(QDateTime, moment);
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, time);
    QFETCH(QByteArray, text);
    // The two patterns are passed together as one braced argument, and the result is compared as
    // bytes.
    QCOMPARE(Util::regionalDateTime(moment, {date, time}), text);
}

// The main runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestCommon)
#include "tst_common.moc"
