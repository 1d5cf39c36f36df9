// Start-up and shut-down of the window with real files: config.cfg read into
// the controls and written back, the failure rules of each start-up step, and
// a close that cannot write its settings.
#include "commands/errorbox.h"
#include "engine/system/terminationsignals.h"
#include "httpfixture.h"
#include "pinnedform.h"
#include "testsupport.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using TestSupport::ModalAnswer;

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void configFile_data();
    void configFile();
    void startupFailures_data();
    void startupFailures();
    void portTakenSkipsLaterSteps();
    void checkSiteList();
    void closeThatCannotWrite();
    void stalledCheckKeepsReceiving();
    void signalAbortsStartupCheck();

private:
    // Creates the window and runs its start-up; an error box it shows is
    // answered and its text returned. `beforeStart` sees the window first.
    QString startForm(const std::function<void(Window::TForm1 *)> &beforeStart = {});
    template <typename T> T *child(const char *name) const
    {
        return m_form->findChild<T *>(QLatin1String(name));
    }
    QString fileIn(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    void writeFile(const QString &name, const QByteArray &content) const;
    QByteArray readFile(const QString &name) const;
    bool listenerReceives();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Window::TForm1> m_form;
    quint16 m_port = 0;
    bool m_boxPlain = false; // the last box startForm() answered showed plain text
};

void TestStartup::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = TestSupport::freeUdpPort();
}

void TestStartup::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

void TestStartup::writeFile(const QString &name, const QByteArray &content) const
{
    QFile file(fileIn(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray TestStartup::readFile(const QString &name) const
{
    QFile file(fileIn(name));
    // A missing file reads as "<missing>", which differs from every expected content, an empty one
    // included.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString TestStartup::startForm(const std::function<void(Window::TForm1 *)> &beforeStart)
{
    Engine::Environment environment = TestSupport::pinnedEnvironment(m_dir->path(), m_port);
    m_form = std::make_unique<Window::TForm1>(environment);
    // The hook runs after construction but before FormCreate(), so a test can connect to the
    // window's objects before start-up begins.
    if (beforeStart)
        beforeStart(m_form.get());
    m_boxPlain = false;
    ModalAnswer answer(
        [this](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                m_boxPlain = box->textFormat() == Qt::PlainText;
            TestSupport::acceptModal(modal);
        },
        3000);
    m_form->FormCreate();
    m_form->show();
    return answer.seen() ? answer.text() : QString();
}

bool TestStartup::listenerReceives()
{
    auto *list = child<Viewer::LogListView>("ListBox1");
    const int before = list->lineCount();
    TestSupport::sendDatagram(m_port, "<13>probe");
    // Success means the line count grew within 1 s; a false result after close shows that the
    // listener has stopped.
    return QTest::qWaitFor([&] { return list->lineCount() > before; }, 1000);
}

void TestStartup::configFile_data()
{
    QTest::addColumn<QByteArray>("config"); // "<none>": no file
    QTest::addColumn<QStringList>("texts"); // Edit1, Edit2, Edit3
    QTest::addColumn<QList<bool>>("boxes"); // CheckBox1, CheckBox2, CheckBox3
    QTest::addColumn<int>("timerInterval"); // -1: timer off
    QTest::addColumn<QString>("label3");
    QTest::addColumn<QByteArray>("written");

    const QString empty;
    // The six config.cfg lines feed Edit1, CheckBox1, CheckBox2, Edit2, Edit3 and CheckBox3, as
    // the rows below show; without a file Edit1 holds 514 and close writes all six lines with CRLF
    // endings.
    QTest::newRow("no file") << QByteArray("<none>") << QStringList{QStringLiteral("514"), empty, empty}
                             << QList<bool>{false, false, false} << -1 << empty
                             << QByteArray("514\r\nfalse\r\nfalse\r\n\r\n\r\nfalse\r\n");
    // An empty file leaves Edit1 empty rather than taking the default, and the empty value is
    // written back.
    QTest::newRow("empty file") << QByteArray() << QStringList{empty, empty, empty}
                                << QList<bool>{false, false, false} << -1 << empty
                                << QByteArray("\r\nfalse\r\nfalse\r\n\r\n\r\nfalse\r\n");
    // "TRUE" ticks CheckBox1 whatever its case, while "1" is not taken as true; both are written
    // back as lowercase words.
    QTest::newRow("600, TRUE, 1") << QByteArray("600\r\nTRUE\r\n1\r\n")
                                  << QStringList{QStringLiteral("600"), empty, empty}
                                  << QList<bool>{true, false, false} << -1 << empty
                                  << QByteArray("600\r\ntrue\r\nfalse\r\n\r\n\r\nfalse\r\n");
    // LF-only endings are read; "true " with a trailing blank counts as false, while "TrUe" counts
    // as true.
    QTest::newRow("blank after true")
        << QByteArray("514\ntrue \nTrUe\n") << QStringList{QStringLiteral("514"), empty, empty}
        << QList<bool>{false, true, false} << -1 << empty
        << QByteArray("514\r\nfalse\r\ntrue\r\n\r\n\r\nfalse\r\n");
    // The seventh line is ignored and is not written back.
    QTest::newRow("more than six lines")
        << QByteArray("1\r\nfalse\r\nfalse\r\nhttp://site/\r\n\r\nfalse\r\nextra\r\n")
        << QStringList{QStringLiteral("1"), QStringLiteral("http://site/"), empty}
        << QList<bool>{false, false, false} << -1 << empty
        << QByteArray("1\r\nfalse\r\nfalse\r\nhttp://site/\r\n\r\nfalse\r\n");
    // Checking on with an empty interval runs Timer1 at 1000 ms.
    QTest::newRow("checking on, no interval")
        << QByteArray("514\r\nfalse\r\nfalse\r\n\r\n\r\ntrue\r\n")
        << QStringList{QStringLiteral("514"), empty, empty} << QList<bool>{false, false, true} << 1000
        << empty << QByteArray("514\r\nfalse\r\nfalse\r\n\r\n\r\ntrue\r\n");
    QTest::newRow("interval 0, checking off")
        << QByteArray("514\r\nfalse\r\nfalse\r\n\r\n0\r\nfalse\r\n")
        << QStringList{QStringLiteral("514"), empty, QStringLiteral("0")} << QList<bool>{false, false, false}
        << -1 << QStringLiteral("Your IP: 0.0.0.0")
        << QByteArray("514\r\nfalse\r\nfalse\r\n\r\n0\r\nfalse\r\n");
}

void TestStartup::configFile()
{
    QFETCH(QByteArray, config);
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, boxes);
    QFETCH(int, timerInterval);
    QFETCH(QString, label3);
    QFETCH(QByteArray, written);

    if (config != "<none>")
        writeFile(QStringLiteral("config.cfg"), config);
    QCOMPARE(startForm(), QString());
    QCOMPARE(child<QLineEdit>("Edit1")->text(), texts[0]);
    QCOMPARE(child<QComboBox>("Edit2")->currentText(), texts[1]);
    QCOMPARE(child<QLineEdit>("Edit3")->text(), texts[2]);
    QCOMPARE(child<QCheckBox>("CheckBox1")->isChecked(), boxes[0]);
    QCOMPARE(child<QCheckBox>("CheckBox2")->isChecked(), boxes[1]);
    QCOMPARE(child<QCheckBox>("CheckBox3")->isChecked(), boxes[2]);
    auto *timer = child<QTimer>("Timer1");
    QCOMPARE(timer->isActive() ? timer->interval() : -1, timerInterval);
    QCOMPARE(child<QLabel>("Label3")->text(), label3);
    // The listener receives while the window is open; the same check after close must fail.
    QVERIFY(listenerReceives());

    QVERIFY(m_form->close());
    // The written bytes are compared whole, so line endings and the spelling of true and false
    // count.
    QCOMPARE(readFile(QStringLiteral("config.cfg")), written);
    QVERIFY(!listenerReceives());
}

void TestStartup::startupFailures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content"); // "<dir>": a directory of that name
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("timerInterval"); // -1: timer off

    // %1 fills the fifth line, the interval; the sixth line turns checking on.
    const QByteArray config = "514\r\nfalse\r\nfalse\r\n\r\n%1\r\ntrue\r\n";
    QTest::newRow("bad interval") << QStringLiteral("config.cfg") << QByteArray(config).replace("%1", "abc")
                                  << QStringLiteral("'abc' is not a valid integer value.") << true << 1000;
    QTest::newRow("negative interval")
        << QStringLiteral("config.cfg") << QByteArray(config).replace("%1", "-5") << QStringLiteral("'-5'")
        << true << 1000;
    QTest::newRow("bad proxy port") << QStringLiteral("proxy.txt") << QByteArray("proxy.lan\r\n80x\r\n")
                                    << QStringLiteral("'80x' is not a valid integer value.") << true << 60000;
    QTest::newRow("proxy port out of range")
        << QStringLiteral("proxy.txt") << QByteArray("proxy.lan\r\n70000\r\n") << QStringLiteral("'70000'")
        << true << 60000;
    QTest::newRow("proxy host with scheme")
        << QStringLiteral("proxy.txt") << QByteArray("socks5://proxy.lan\r\n1080\r\n")
        << QStringLiteral("'socks5://proxy.lan' is not a valid proxy host") << true << 60000;
    QTest::newRow("proxy host with port")
        << QStringLiteral("proxy.txt") << QByteArray("proxy.lan:3128\r\n3128\r\n")
        << QStringLiteral("'proxy.lan:3128' is not a valid proxy host") << true << 60000;
    QTest::newRow("proxy host with markup")
        << QStringLiteral("proxy.txt") << QByteArray("<b>proxy</b>\r\n3128\r\n")
        << QStringLiteral("'<b>proxy</b>' is not a valid proxy host") << true << 60000;
    QTest::newRow("unreadable config")
        << QStringLiteral("config.cfg") << QByteArray("<dir>") << QStringLiteral("config.cfg") << false << -1;
    QTest::newRow("logfiles cannot be created")
        << QStringLiteral("logfiles") << QByteArray("a file") << QStringLiteral("logfiles") << false << -1;
}

void TestStartup::startupFailures()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(bool, listening);
    QFETCH(int, timerInterval);

    // The proxy rows need a valid config.cfg so that only proxy.txt is at fault.
    if (fileName == QStringLiteral("proxy.txt"))
        writeFile(QStringLiteral("config.cfg"), "514\r\nfalse\r\nfalse\r\n\r\n60\r\ntrue\r\n");
    if (content == "<dir>")
        QVERIFY(QDir(m_dir->path()).mkdir(fileName));
    else
        writeFile(fileName, content);
    // A check-site list is present, so an empty Edit2 below shows that its loading step was
    // skipped, not that the file was missing.
    writeFile(QStringLiteral("MY_IP.txt"), "http://site/\r\n");

    const QString shown = startForm();
    QVERIFY2(shown.contains(error), qPrintable(shown));
    QVERIFY(m_boxPlain);
    QCOMPARE(listenerReceives(), listening);
    auto *timer = child<QTimer>("Timer1");
    QCOMPARE(timer->isActive() ? timer->interval() : -1, timerInterval);
    // The later steps did not run: no start-up check, no check-site list.
    QCOMPARE(child<QLabel>("Label3")->text(), QString());
    QCOMPARE(child<QComboBox>("Edit2")->count(), 0);
}

void TestStartup::portTakenSkipsLaterSteps()
{
    // The blocker binds the listener's port on all addresses (the address field is left zeroed),
    // so the window's own bind fails.
    const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    QCOMPARE(::bind(blocker, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    writeFile(QStringLiteral("config.cfg"), "514\r\nfalse\r\nfalse\r\n\r\n60\r\nfalse\r\n");
    writeFile(QStringLiteral("MY_IP.txt"), "http://site/\r\n");

    // The box keeps its first sentence and names the port and its holder: this test.
    const QString shown = startForm();
    // The holder is named by the program file name cut to 15 characters, as the box is expected to
    // show it.
    const QString program = QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1).left(15);
    QVERIFY2(shown.startsWith(
                 QStringLiteral("Could not bind socket. Address and port are already in use. UDP port "
                                "%1 is held by %2, process %3.")
                     .arg(m_port)
                     .arg(program)
                     .arg(QCoreApplication::applicationPid())),
             qPrintable(shown));
    // The box also states the retry interval.
    QVERIFY(shown.contains(QStringLiteral("tries again every 5 seconds")));
    QCOMPARE(child<QLabel>("Label3")->text(), QString());
    QCOMPARE(child<QComboBox>("Edit2")->count(), 0);
    QVERIFY(!listenerReceives());

    // Freed, the port is taken within the retry interval, without a restart.
    ::close(blocker);
    // Once the blocker closes, the 5 s retry takes the port; the 8000 ms timeout covers one full
    // interval plus the probe.
    QTRY_VERIFY_WITH_TIMEOUT(listenerReceives(), 8000);
}

void TestStartup::checkSiteList()
{
    writeFile(QStringLiteral("config.cfg"), "514\r\nfalse\r\nfalse\r\nhttp://chosen/\r\n\r\nfalse\r\n");
    // Three lines, the middle one blank and the last without a line break, give three items, and
    // the empty one is kept.
    writeFile(QStringLiteral("MY_IP.txt"), "a\r\n\r\nb");
    QCOMPARE(startForm(), QString());
    auto *edit2 = child<QComboBox>("Edit2");
    QCOMPARE(edit2->count(), 3);
    QCOMPARE(edit2->itemText(0), QStringLiteral("a"));
    QCOMPARE(edit2->itemText(1), QString());
    QCOMPARE(edit2->itemText(2), QStringLiteral("b"));
    // The current text comes from the fourth line of config.cfg even though it is not among the
    // items.
    QCOMPARE(edit2->currentText(), QStringLiteral("http://chosen/"));
}

void TestStartup::closeThatCannotWrite()
{
    writeFile(QStringLiteral("config.cfg"), "600\r\ntrue\r\nfalse\r\n\r\n\r\nfalse\r\n");
    QCOMPARE(startForm(), QString());
    child<QLineEdit>("Edit1")->setText(QStringLiteral("700"));

    // A directory in the way of the rename: the write fails, also for root.
    const QString config = fileIn(QStringLiteral("config.cfg"));
    QVERIFY(QFile::rename(config, fileIn(QStringLiteral("config.keep"))));
    // With a directory at the file's path, replacing it fails for any user, so the close cannot
    // write its settings.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("config.cfg")));
    {
        ModalAnswer answer(TestSupport::acceptModal);
        // close() returns false and the window stays open; the box names the full path of
        // config.cfg.
        QVERIFY(!m_form->close());
        QVERIFY(answer.seen());
        QVERIFY2(answer.text().contains(config), qPrintable(answer.text()));
    }
    QVERIFY(m_form->isVisible());
    // The listener is already stopped even though the close failed.
    QVERIFY(!listenerReceives());
    QVERIFY(QFileInfo(config).isDir());
    // The failed write leaves no temporary "config.cfg.*" file behind.
    QVERIFY(!QDir(m_dir->path()).entryList({QStringLiteral("config.cfg.*")}, QDir::Files).size());

    // A later close runs the shut-down again and succeeds.
    QVERIFY(QDir(m_dir->path()).rmdir(QStringLiteral("config.cfg")));
    QVERIFY(m_form->close());
    // The second close writes 700 from Edit1, the edit made before the failed close.
    QCOMPARE(readFile(QStringLiteral("config.cfg")), QByteArray("700\r\ntrue\r\nfalse\r\n\r\n\r\nfalse\r\n"));
}

// The check site stalls at start-up: datagrams sent meanwhile reach the
// daily file and the list, in order, while it stalls; then the check ends as
// usual, before the window shows.
void TestStartup::stalledCheckKeepsReceiving()
{
    HttpFixture site;
    // hold() keeps the response back until release(), so start-up waits on the check.
    site.respondWith(HttpFixture::response("203.0.113.7"));
    site.hold();
    writeFile(QStringLiteral("config.cfg"), "514\r\ntrue\r\nfalse\r\n" + site.url() + "\r\n60\r\ntrue\r\n");

    QList<QByteArray> seenDuringStall;
    QByteArray fileDuringStall;
    QTimer during;
    bool sent = false;
    // Passed as the beforeStart hook, so the polling timer is connected to the window before
    // FormCreate() starts the check.
    const auto watch = [&](Window::TForm1 *form) {
        connect(&during, &QTimer::timeout, form, [&, form] {
            // The datagrams go out only once the check request has reached the site, so they
            // arrive during the stall.
            if (site.requestCount() == 0)
                return;
            if (!sent) {
                sent = true;
                for (const QByteArray datagram : {"<13>one", "<13>two", "<13>three"})
                    TestSupport::sendDatagram(m_port, datagram);
            }
            auto *list = form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
            // When all three lines are listed, the rows and the daily file are captured, polling
            // stops and the site is released so that start-up can finish.
            if (list->lineCount() == 3) {
                for (int row = 0; row < 3; ++row)
                    seenDuringStall.append(list->lineAt(row));
                fileDuringStall = readFile(QStringLiteral("logfiles/syslog_5_3_24.txt"));
                during.stop();
                site.release();
            }
        });
        during.start(10);
    };
    // Never hang: the site answers after 20 s whatever happens.
    QTimer::singleShot(20000, &during, [&site] { site.release(); });

    QCOMPARE(startForm(watch), QString());
    QCOMPARE(seenDuringStall.size(), 3);
    QVERIFY(seenDuringStall[0].endsWith("one"));
    QVERIFY(seenDuringStall[1].endsWith("two"));
    QVERIFY(seenDuringStall[2].endsWith("three"));
    // While the check was still waiting, the daily file already held all three lines in order,
    // each ending in CRLF.
    QCOMPARE(fileDuringStall,
             seenDuringStall[0] + "\r\n" + seenDuringStall[1] + "\r\n" + seenDuringStall[2] + "\r\n");
    // After the release the check completes and Label3 shows the site's answer.
    QCOMPARE(child<QLabel>("Label3")->text(), QStringLiteral("Your IP: 203.0.113.7"));
}

// SIGTERM while the start-up check waits for a silent site: the fetch ends at
// once, no warning box, no outcome.
void TestStartup::signalAbortsStartupCheck()
{
    HttpFixture site;
    // The site is held and never released here, so only the abort can end the wait.
    site.hold();
    writeFile(QStringLiteral("config.cfg"), "514\r\nfalse\r\nfalse\r\n" + site.url() + "\r\n60\r\ntrue\r\n");
    Engine::TerminationSignals termination;
    QTimer during;
    QElapsedTimer sinceSignal;
    const auto watch = [&](Window::TForm1 *form) {
        // The window's abortNetworkWaits slot runs when the termination object reports the signal,
        // and that is what ends the fetch.
        connect(&termination, &Engine::TerminationSignals::terminationAsked, form,
                &Window::TForm1::abortNetworkWaits);
        connect(&during, &QTimer::timeout, form, [&] {
            // The signal is raised only after the site has the request, so it lands while the
            // fetch is waiting.
            if (site.requestCount() == 0)
                return;
            during.stop();
            sinceSignal.start();
            ::kill(::getpid(), SIGTERM);
        });
        during.start(10);
    };
    QCOMPARE(startForm(watch), QString());
    QVERIFY(sinceSignal.isValid());
    // From the signal to the return of startForm() must take less than 1 s.
    QVERIFY2(sinceSignal.elapsed() < 1000, qPrintable(QString::number(sinceSignal.elapsed())));
    // An empty Label3, together with the empty box text above, means the aborted check produced no
    // outcome and no warning.
    QCOMPARE(child<QLabel>("Label3")->text(), QString());
}

int main(int argc, char **argv)
{
    // QTEST_MAIN is not used; the test runs under Commands::CorvaneApplication instead.
    Commands::CorvaneApplication application(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
