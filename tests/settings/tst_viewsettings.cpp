// The list's settings in corvane.ini: written at close, read at start-up.
#include "settings/inisettings.h"
#include "settings/viewsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Settings::IniSettings;
using Settings::ViewSettings;

// QTest::addColumn and QFETCH take only types known to the meta-type system, so ViewSettings must
// be declared before roundTrip_data can make a column of it.
Q_DECLARE_METATYPE(ViewSettings)

class TestViewSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void unreadableValuesTakeTheDefaults();
    void listMemoryBudget_data();
    void listMemoryBudget();
    void defaultListMemoryBudget();
};

// Each row is built by aggregate initialisation in member order; members past the last value given
// keep their defaults, so a row names only the fields up to the one it changes.
void TestViewSettings::roundTrip_data()
{
    QTest::addColumn<ViewSettings>("settings");
    QTest::newRow("defaults") << ViewSettings{};
    QTest::newRow("all changed") << ViewSettings{false, true, true, true, QStringLiteral("DPT=443"),
                                                 true,  true, true};
    QTest::newRow("mixed") << ViewSettings{true, false, true, false, {}, true};
    QTest::newRow("compact view alone") << ViewSettings{true, false, false, false, {}, false, true};
    QTest::newRow("country in compact view alone")
        << ViewSettings{true, false, false, false, {}, false, false, true};
    // QSettings reads a bare comma list back as a list of texts, not as one text.
    QTest::newRow("filter text with INI's special characters")
        << ViewSettings{true, true, false, false, QStringLiteral("a,b;c \"d\" = [e]\\b \u00e9 %20"), false};
    // A lone comma is the smallest text open to the list reading noted above; equality in
    // roundTrip shows it comes back as one text.
    QTest::newRow("filter text that is only a comma")
        << ViewSettings{true, false, false, false, QStringLiteral(","), false};
    // The comparison fails if the blanks before or after DROP are lost on the way to the file and
    // back.
    QTest::newRow("filter text with blanks around")
        << ViewSettings{true, false, false, false, QStringLiteral(" DROP "), false};
}

void TestViewSettings::roundTrip()
{
    QFETCH(ViewSettings, settings);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("corvane.ini"));
    {
        // written lives in its own block and is gone before read is made, so the only thing the
        // two share is the file that save left behind.
        IniSettings written(path);
        written.setValue(Settings::Keys::KeepDays, 7); // another setting stays beside them
        settings.write(written);
        written.save();
    }
    IniSettings read(path);
    read.load();
    QCOMPARE(ViewSettings::read(read), settings);
    // KeepDays, set beside the view's values, still reads 7, so writing the view leaves other keys
    // in place.
    QCOMPARE(read.value(Settings::Keys::KeepDays).toInt(), 7);
}

void TestViewSettings::unreadableValuesTakeTheDefaults()
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("corvane.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Colours=perhaps is no boolean, so that field keeps its default; only MatchCase under [Find]
    // can be read, and expected differs from the defaults in findMatchCase alone.
    file.write("[List]\r\nColours=perhaps\r\n[Find]\r\nMatchCase=true\r\n");
    file.close();
    IniSettings settings(path);
    settings.load();
    ViewSettings expected;
    expected.findMatchCase = true;
    QCOMPARE(ViewSettings::read(settings), expected);
}

void TestViewSettings::listMemoryBudget_data()
{
    QTest::addColumn<QByteArray>("line"); // the [General] line in corvane.ini, if any
    QTest::addColumn<qint64>("budget");   // -1: the default for this machine
    QTest::newRow("missing") << QByteArray() << qint64(-1);
    // Zero, like the negative number, the text and the overflow below, falls back to the machine's
    // default, the same as no line at all.
    QTest::newRow("zero") << QByteArray("ListMaxMiB=0") << qint64(-1);
    // A value in MiB becomes bytes by a shift of 20: 512 << 20 is 536870912.
    QTest::newRow("512 MiB") << QByteArray("ListMaxMiB=512") << (qint64(512) << 20);
    QTest::newRow("blanks around") << QByteArray("ListMaxMiB= 64 ") << (qint64(64) << 20);
    QTest::newRow("8 GiB") << QByteArray("ListMaxMiB=8192") << (qint64(8) << 30);
    QTest::newRow("negative") << QByteArray("ListMaxMiB=-5") << qint64(-1);
    QTest::newRow("not a number") << QByteArray("ListMaxMiB=lots") << qint64(-1);
    // 99999999999999 MiB times 2^20 is about 1.05e20 bytes, beyond qint64's largest value of about
    // 9.22e18, so the default is expected here.
    QTest::newRow("beyond 64 bits of bytes") << QByteArray("ListMaxMiB=99999999999999") << qint64(-1);
}

void TestViewSettings::listMemoryBudget()
{
    QFETCH(QByteArray, line);
    QFETCH(qint64, budget);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("corvane.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // For the missing row the line is empty, leaving a [General] header with a blank line under
    // it.
    file.write("[General]\r\n" + line + "\r\n");
    file.close();
    IniSettings settings(path);
    settings.load();
    // A budget of -1 is compared with the default worked out on this machine, so the rows hold
    // whatever memory the test runs on.
    const qint64 expected =
        budget < 0 ? Settings::defaultListMemoryBudget(Settings::physicalMemory()) : budget;
    QCOMPARE(Settings::listMemoryBudget(settings), expected);
}

// A quarter of the machine's memory, at most 2 GiB.
void TestViewSettings::defaultListMemoryBudget()
{
    // A quarter of 4 GiB is 1 GiB, under the 2 GiB cap.
    QCOMPARE(Settings::defaultListMemoryBudget(qint64(4) << 30), qint64(1) << 30);
    QCOMPARE(Settings::defaultListMemoryBudget(qint64(2) << 30), qint64(512) << 20);
    // A quarter of 64 GiB is 16 GiB, so the 2 GiB cap wins.
    QCOMPARE(Settings::defaultListMemoryBudget(qint64(64) << 30), qint64(2) << 30);
    // Zero memory takes the cap, not a quarter of zero.
    QCOMPARE(Settings::defaultListMemoryBudget(0), qint64(2) << 30);
    // This machine says how much memory it has, and it is more than 64 MiB.
    QVERIFY(Settings::physicalMemory() > (qint64(64) << 20));
}

QTEST_MAIN(TestViewSettings)
#include "tst_viewsettings.moc"
