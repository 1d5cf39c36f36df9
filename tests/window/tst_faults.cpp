// The window under real faults: a full disk, links and odd files in the place
// of config.cfg, a read-only program directory, a config.cfg of another user,
// FIFOs beside the program at start-up, and settings lines of any length.
#include "commands/errorbox.h"
#include "faults.h"
#include "pinnedform.h"
#include "testsupport.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"
#include "window/parts/statusstrip.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::ModalAnswer;

class TestFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fullDiskAtClose();
    void configLink_data();
    void configLink();
    void configNotRegular_data();
    void configNotRegular();
    void writtenInPlace_data();
    void writtenInPlace();
    void longLinesComeBackWhole();
    void fifoAtStartup_data();
    void fifoAtStartup();
    void dailyLogOnFullDisk();
    void portTableFifo();

private:
    QString startForm();
    // Closes the window; returns the error box's text, empty when it closed.
    QString closeForm();
    template <typename T> T *child(const char *name) const
    {
        return m_form->findChild<T *>(QLatin1String(name));
    }
    QString fileIn(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    void writeFile(const QString &path, const QByteArray &content) const;
    static QByteArray readFile(const QString &path);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_outside;
    std::unique_ptr<Window::TForm1> m_form;
    QStringList m_mounts; // unmounted in reverse order
    quint16 m_port = 0;
};

namespace {

const QByteArray oldSettings = "600\r\ntrue\r\nfalse\r\n\r\n\r\nfalse\r\n";
const QByteArray newSettings = "700\r\ntrue\r\nfalse\r\n\r\n\r\nfalse\r\n";

} // namespace

void TestFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_outside = std::make_unique<QTemporaryDir>();
    m_port = TestSupport::freeUdpPort();
}

void TestFaults::cleanup()
{
    m_form.reset();
    while (!m_mounts.isEmpty())
        Faults::unmount(m_mounts.takeLast());
    QFile::setPermissions(m_dir->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_dir.reset();
    m_outside.reset();
}

void TestFaults::writeFile(const QString &path, const QByteArray &content) const
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray TestFaults::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString TestFaults::startForm()
{
    Engine::Environment environment = TestSupport::pinnedEnvironment(m_dir->path(), m_port);
    m_form = std::make_unique<Window::TForm1>(environment);
    ModalAnswer answer(TestSupport::acceptModal, 3000);
    m_form->FormCreate();
    m_form->show();
    return answer.seen() ? answer.text() : QString();
}

QString TestFaults::closeForm()
{
    ModalAnswer answer(TestSupport::acceptModal, 3000);
    const bool closed = m_form->close();
    if (closed == answer.seen())
        return QStringLiteral("<closed %1, box seen %2>").arg(closed).arg(answer.seen());
    return answer.seen() ? answer.text() : QString();
}

// A full disk at close: the error box, the window stays, and the previous
// config.cfg is whole; once space returns the close succeeds.
void TestFaults::fullDiskAtClose()
{
    QSKIP_UNLESS(Faults::mountTmpfs(m_dir->path(), 64 * 1024));
    m_mounts << m_dir->path();
    writeFile(fileIn(QStringLiteral("config.cfg")), oldSettings);
    QCOMPARE(startForm(), QString());
    child<QLineEdit>("Edit1")->setText(QStringLiteral("700"));
    const QString filler = Faults::fillFileSystem(m_dir->path());
    QVERIFY(!filler.isEmpty());

    const QString shown = closeForm();
    QVERIFY2(shown.contains(QStringLiteral("No space left on device")), qPrintable(shown));
    QVERIFY(m_form->isVisible());
    QCOMPARE(readFile(fileIn(QStringLiteral("config.cfg"))), oldSettings);
    QVERIFY(QDir(m_dir->path()).entryList({QStringLiteral("config.cfg.*")}, QDir::Files).isEmpty());

    QVERIFY(QFile::remove(filler));
    QCOMPARE(closeForm(), QString());
    QCOMPARE(readFile(fileIn(QStringLiteral("config.cfg"))), newSettings);
}

// A config.cfg that is a link stays a link; its target is written.
void TestFaults::configLink_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("link to a file") << true;
    QTest::newRow("dangling link") << false;
}

void TestFaults::configLink()
{
    QFETCH(bool, targetExists);
    const QString target = QDir(m_outside->path()).filePath(QStringLiteral("kept.cfg"));
    if (targetExists)
        writeFile(target, oldSettings);
    const QString config = fileIn(QStringLiteral("config.cfg"));
    QVERIFY(QFile::link(target, config));
    QCOMPARE(startForm(), QString());
    child<QLineEdit>("Edit1")->setText(QStringLiteral("700"));

    QCOMPARE(closeForm(), QString());
    QVERIFY(QFileInfo(config).isSymLink());
    QCOMPARE(QFileInfo(config).symLinkTarget(), target);
    QCOMPARE(readFile(target),
             targetExists ? newSettings : QByteArray("700\r\nfalse\r\nfalse\r\n\r\n\r\nfalse\r\n"));
}

// Anything but a regular file in config.cfg's place is left as it is: the
// start-up reports it at once (a FIFO would block it for good), the close
// shows the error box and the window stays.
void TestFaults::configNotRegular_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to a device") << QStringLiteral("device");
    QTest::newRow("link to a FIFO") << QStringLiteral("link to fifo");
}

void TestFaults::configNotRegular()
{
    QFETCH(QString, kind);
    const QString config = fileIn(QStringLiteral("config.cfg"));
    const QString fifo =
        kind == QStringLiteral("fifo") ? config : QDir(m_outside->path()).filePath(QStringLiteral("fifo"));
    if (kind != QStringLiteral("device"))
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    if (kind == QStringLiteral("device"))
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), config));
    else if (kind == QStringLiteral("link to fifo"))
        QVERIFY(QFile::link(fifo, config));

    const QString shown = startForm();
    QVERIFY2(shown.contains(config), qPrintable(shown));
    const QString atClose = closeForm();
    QVERIFY2(atClose.contains(config), qPrintable(atClose));
    QVERIFY(m_form->isVisible());
    struct stat status;
    QCOMPARE(::stat("/dev/null", &status), 0);
    QVERIFY(S_ISCHR(status.st_mode));
    QCOMPARE(::lstat(QFile::encodeName(config).constData(), &status), 0);
    QVERIFY(kind == QStringLiteral("fifo") ? S_ISFIFO(status.st_mode) : S_ISLNK(status.st_mode));
}

// Where no file can be renamed over config.cfg but the file itself is
// writable, it is written in place and keeps what it is.
void TestFaults::writtenInPlace_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("file of another user") << QStringLiteral("owner");
    QTest::newRow("read-only directory, writable file") << QStringLiteral("read-only");
}

void TestFaults::writtenInPlace()
{
    QFETCH(QString, fault);
    const bool root = ::geteuid() == 0;
    if (fault == QStringLiteral("owner") && !root)
        QSKIP("needs root to give a file to another user (tests run as root in CI)");
    const QString config = fileIn(QStringLiteral("config.cfg"));
    writeFile(config, oldSettings);
    QCOMPARE(startForm(), QString());
    child<QLineEdit>("Edit1")->setText(QStringLiteral("700"));

    QString written = config;
    if (fault == QStringLiteral("owner")) {
        QCOMPARE(::chown(QFile::encodeName(config).constData(), 12345, 12345), 0);
    } else if (!root) {
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else {
        // Root writes into any directory that is not on a read-only mount: the
        // directory mounted read-only, a writable file mounted in config.cfg's place.
        written = QDir(m_outside->path()).filePath(QStringLiteral("config.cfg"));
        writeFile(written, oldSettings);
        QSKIP_UNLESS(Faults::bindMount(m_dir->path(), m_dir->path(), true));
        m_mounts << m_dir->path();
        QSKIP_UNLESS(Faults::bindMount(written, config, false));
        m_mounts << config;
    }
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(written).constData(), &before), 0);

    QCOMPARE(closeForm(), QString());
    QCOMPARE(readFile(written), newSettings);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(written).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
}

// A line edit keeps 32,767 characters by default; settings lines come back whole.
void TestFaults::longLinesComeBackWhole()
{
    const QByteArray port(40000, '5');
    const QByteArray site = "http://" + QByteArray(50000, 's') + '/';
    const QByteArray interval(33000, '6');
    const QByteArray settings = port + "\r\nfalse\r\nfalse\r\n" + site + "\r\n" + interval + "\r\nfalse\r\n";
    writeFile(fileIn(QStringLiteral("config.cfg")), settings);
    startForm(); // the interval is no valid number; its error box is answered
    QCOMPARE(child<QLineEdit>("Edit1")->text().size(), port.size());
    QCOMPARE(closeForm(), QString());
    QCOMPARE(readFile(fileIn(QStringLiteral("config.cfg"))), settings);
}

// A FIFO beside the program never blocks the start-up: its error names it.
void TestFaults::fifoAtStartup_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("interval"); // with one, proxy.txt is read
    QTest::newRow("proxy.txt") << QStringLiteral("proxy.txt") << QByteArray("60");
    QTest::newRow("MY_IP.txt") << QStringLiteral("MY_IP.txt") << QByteArray();
    QTest::newRow("corvane.ini") << QStringLiteral("corvane.ini") << QByteArray();
}

void TestFaults::fifoAtStartup()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, interval);
    writeFile(fileIn(QStringLiteral("config.cfg")),
              "514\r\nfalse\r\nfalse\r\n\r\n" + interval + "\r\nfalse\r\n");
    QCOMPARE(::mkfifo(QFile::encodeName(fileIn(fileName)).constData(), 0666), 0);
    QElapsedTimer timer;
    timer.start();
    const QString shown = startForm();
    QVERIFY2(shown.contains(fileIn(fileName)), qPrintable(shown));
    QVERIFY(timer.elapsed() < 10000);
}

// A full disk under the daily log: the lines still reach the list, the status
// strip says why they are not saved, and the next write that succeeds clears it.
void TestFaults::dailyLogOnFullDisk()
{
    const QString logfiles = fileIn(QStringLiteral("logfiles"));
    QVERIFY(QDir().mkdir(logfiles));
    QSKIP_UNLESS(Faults::mountTmpfs(logfiles, 64 * 1024));
    m_mounts << logfiles;
    writeFile(fileIn(QStringLiteral("config.cfg")), oldSettings); // "Save syslog" on
    QCOMPARE(startForm(), QString());
    auto *list = child<Viewer::LogListView>("ListBox1");
    auto *strip = child<Window::StatusStrip>("StatusStrip");
    const QString filler = Faults::fillFileSystem(logfiles);
    QVERIFY(!filler.isEmpty());

    TestSupport::sendDatagram(m_port, "<13>lost on disk");
    QTRY_COMPARE(list->lineCount(), 1);
    QVERIFY(list->lineAt(0).endsWith("lost on disk"));
    QCOMPARE(strip->notice(Window::StatusStrip::Topic::DailyLog),
             QStringLiteral("Not saved to logfiles: No space left on device"));

    QVERIFY(QFile::remove(filler));
    TestSupport::sendDatagram(m_port, "<13>saved again");
    QTRY_COMPARE(list->lineCount(), 2);
    QCOMPARE(strip->notice(Window::StatusStrip::Topic::DailyLog), QString());
    QCOMPARE(readFile(QDir(logfiles).filePath(QStringLiteral("syslog_5_3_24.txt"))),
             list->lineAt(1) + "\r\n");
}

// "Port Info" with a FIFO in port.csv's place: an error box naming the file,
// no UI thread blocked for good.
void TestFaults::portTableFifo()
{
    QCOMPARE(startForm(), QString());
    const QString portCsv = fileIn(QStringLiteral("port.csv"));
    QCOMPARE(::mkfifo(QFile::encodeName(portCsv).constData(), 0666), 0);
    auto *list = child<Viewer::LogListView>("ListBox1");
    list->appendLine("Tue 05.03.2024 14:05:09 : 10.0.0.1 >>Kernel.Warning<<DROP PROTO=TCP DPT=80 ");
    list->setCurrentIndex(list->model()->index(0, 0));

    ModalAnswer answer(TestSupport::acceptModal, 5000);
    QMetaObject::invokeMethod(child<QAction>("PortInfo1"), &QAction::trigger, Qt::QueuedConnection);
    QTRY_VERIFY(answer.seen());
    QVERIFY2(answer.text().contains(portCsv), qPrintable(answer.text()));
}

int main(int argc, char **argv)
{
    Commands::CorvaneApplication application(argc, argv);
    TestFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
