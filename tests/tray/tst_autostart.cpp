// "Start with the desktop": the autostart entry and the tray menu's tick.
#include "common/error.h"
#include "faults.h"
#include "tray/autostart.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

class TestAutostart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void execValue_data();
    void execValue();
    void entryPath();
    void entry();
    void tickWritesAndRemovesTheEntry();
    void fifoAtThePathIsRefusedAtOnce();
    void fullDiskKeepsThePreviousEntry();

private:
    QTemporaryDir m_configHome;
};

void TestAutostart::initTestCase()
{
    QVERIFY(m_configHome.isValid());
    // Points the config home at an empty temporary directory, so the entry path and every write
    // below land there rather than in the user's settings. This must happen before any test asks
    // for the path.
    qputenv("XDG_CONFIG_HOME", m_configHome.path().toLocal8Bit());
}

void TestAutostart::execValue_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("plain") << QStringList{u"/usr/bin/corvane"_s, u"--minimized"_s}
                           << QByteArray("/usr/bin/corvane --minimized");
    // A space inside an argument makes the whole argument double-quoted.
    QTest::newRow("space") << QStringList{u"/opt/my apps/corvane"_s}
                           << QByteArray("\"/opt/my apps/corvane\"");
    // Inside the quotes, a double quote, a dollar sign and a backtick each get two backslashes
    // before them in the written bytes.
    QTest::newRow("quote, dollar, backtick")
        << QStringList{u"/a\"b$c`d"_s} << QByteArray("\"/a\\\\\"b\\\\$c\\\\`d\"");
    // A single backslash becomes four.
    QTest::newRow("backslash") << QStringList{u"/a\\b"_s} << QByteArray("\"/a\\\\\\\\b\"");
    // A percent sign is doubled, and the argument needs no quotes.
    QTest::newRow("percent") << QStringList{u"/100%/corvane"_s} << QByteArray("/100%%/corvane");
    // An empty argument is written as a pair of quotes, so it stays a separate argument.
    QTest::newRow("empty argument") << QStringList{u"/c"_s, u"--dir"_s, u""_s} << QByteArray("/c --dir \"\"");
    // Non-ASCII characters are written as their UTF-8 bytes, unquoted.
    QTest::newRow("non-ASCII as UTF-8")
        << QStringList{QString::fromUtf8("/h\xc3\xa9/corvane")} << QByteArray("/h\xc3\xa9/corvane");
}

void TestAutostart::execValue()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, value);
    QCOMPARE(Tray::desktopExecValue(command), value);
}

void TestAutostart::entryPath()
{
    QCOMPARE(Tray::autostartEntryPath(), m_configHome.filePath(u"autostart/corvane.desktop"_s));
}

void TestAutostart::entry()
{
    const QByteArray entry = Tray::autostartEntry({u"/opt/corvane/corvane"_s, u"--dir"_s, u"/srv/log"_s});
    QVERIFY(entry.startsWith("[Desktop Entry]\nType=Application\n"));
    // The entry's Exec line is the given command with --minimized added at the end.
    QVERIFY(entry.contains("\nExec=/opt/corvane/corvane --dir /srv/log --minimized\n"));
    QVERIFY(entry.contains("\nName=Corvane\n"));
}

void TestAutostart::tickWritesAndRemovesTheEntry()
{
    const QString path = Tray::autostartEntryPath();
    QMenu menu;
    QAction *item = Tray::addStartWithDesktopItem(&menu, {u"/opt/corvane/corvane"_s});
    QCOMPARE(item->objectName(), u"StartWithDesktop1"_s);
    QCOMPARE(item->text(), u"Start with the desktop"_s);
    QVERIFY(item->isCheckable());
    // Unticked at first, because the fresh config home holds no entry yet.
    QVERIFY(!item->isChecked());

    // Each trigger flips the tick and writes or removes the entry file to match.
    item->trigger();
    QVERIFY(item->isChecked());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\nExec=/opt/corvane/corvane --minimized\n"));
    file.close();

    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!QFile::exists(path));

    // The tick follows the file when the menu opens: another copy may have changed it.
    Tray::setAutostartEntry(path, {u"/other/corvane"_s}, true);
    Q_EMIT menu.aboutToShow();
    QVERIFY(item->isChecked());
}

// Opening a FIFO for writing would wait for a reader forever, and the tray
// menu with it.
void TestAutostart::fifoAtThePathIsRefusedAtOnce()
{
    QTemporaryDir home;
    const QString path = home.filePath(u"corvane.desktop"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // The call must throw Util::Error instead of blocking on the open.
    QVERIFY_THROWS_EXCEPTION(Util::Error, Tray::setAutostartEntry(path, {u"/opt/corvane/corvane"_s}, true));
}

void TestAutostart::fullDiskKeepsThePreviousEntry()
{
    QTemporaryDir home;
    // The test is skipped unless Faults::mountTmpfs succeeds for the directory with a size of 64
    // KiB.
    QSKIP_UNLESS(Faults::mountTmpfs(home.path(), 64 * 1024));
    const QString path = home.filePath(u"corvane.desktop"_s);
    Tray::setAutostartEntry(path, {u"/opt/corvane/corvane"_s}, true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Takes up the space left on the small file system. An empty name would mean nothing was
    // filled.
    const QString filler = Faults::fillFileSystem(home.path());
    QVERIFY(!filler.isEmpty());
    // A 4000-character command makes the new entry far larger than the old one, so writing it
    // needs space that the full file system lacks.
    const QString longPath = u"/opt/"_s + QString(4000, u'c');
    QVERIFY_THROWS_EXCEPTION(Util::Error, Tray::setAutostartEntry(path, {longPath}, true));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The failed write must leave the earlier entry byte for byte, neither cut short nor replaced.
    QCOMPARE(file.readAll(), before);
    file.close();
    // Frees the space and unmounts, so the temporary directory can be removed afterwards.
    QFile::remove(filler);
    Faults::unmount(home.path());
}

QTEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
