// "Open day…": an earlier day from "logfiles" in a read-only window of its
// own, with the find bar, the colours and the line commands of the main list.
#include "commands/errorbox.h"
#include "pinnedform.h"
#include "testsupport.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using TestSupport::ModalAnswer;

// Each test gets a fresh main form over its own temporary directory, and drives the window only
// through actions and children found by object name.
class TestDayWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void showsAnEarlierDayReadOnly();
    void saysWhenThereIsNoDay();
    void reportsADayItCannotRead();
    void closesWithEscapeAndCtrlW();
    void lineCommandKeys_data();
    void lineCommandKeys();
    void reopensWhereItWasClosed();

private:
    QString logFile(const QString &name) const
    {
        return QDir(m_dir->path()).filePath(QStringLiteral("logfiles/") + name);
    }
    // Opens "Open day…" and picks the day of `fileName`, after running
    // `beforePick` while the dialog is open; returns the text of the box that
    // follows when `boxFollows`.
    QString pickDay(const QString &fileName, bool boxFollows, const std::function<void()> &beforePick = {});
    // The day window is looked up by name among the form's children, so this returns null once a
    // closed window has gone; the tests wait for that.
    QWidget *dayWindow() const { return m_form->findChild<QWidget *>(QStringLiteral("DayWindow")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Window::TForm1> m_form;
};

namespace {

// Failing to write a fixture aborts the whole run through qFatal, instead of counting as a test
// result.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the fixture file");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives "<missing>", so a comparison with the expected content fails
    // visibly.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

void TestDayWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The environment is built from the temporary directory and a UDP port from
    // TestSupport::freeUdpPort.
    m_form = std::make_unique<Window::TForm1>(
        TestSupport::pinnedEnvironment(m_dir->path(), TestSupport::freeUdpPort()));
    m_form->FormCreate(); // makes "logfiles"
    m_form->show();
}

// The form is destroyed before its directory, so the directory is removed after everything the
// form created is gone.
void TestDayWindow::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

// The callback lists the offered days and selects the one whose text contains fileName. It runs
// beforePick, and when a box follows, it arms a second answer before accepting, since that box
// opens right after the dialog closes. The helper returns marker strings instead of failing, so
// the caller's comparison shows which step went wrong.
QString TestDayWindow::pickDay(const QString &fileName, bool boxFollows,
                               const std::function<void()> &beforePick)
{
    auto next = std::make_shared<std::unique_ptr<ModalAnswer>>();
    QStringList offered;
    ModalAnswer pick([&](QWidget *modal) {
        auto *days = modal->findChild<QComboBox *>();
        for (int i = 0; i < days->count(); ++i)
            offered.append(days->itemText(i));
        // The items show a date followed by the file name in parentheses, hence the match on a
        // part of the text.
        days->setCurrentIndex(days->findText(fileName, Qt::MatchContains));
        if (beforePick)
            beforePick();
        if (boxFollows)
            *next = std::make_unique<ModalAnswer>(TestSupport::acceptModal);
        TestSupport::acceptModal(modal);
    });
    // Queued, so the modal dialog starts from the event loop that qWaitFor runs, and this call
    // returns first.
    QMetaObject::invokeMethod(m_form->findChild<QAction *>(QStringLiteral("OpenDay1")), &QAction::trigger,
                              Qt::QueuedConnection);
    if (!QTest::qWaitFor([&] { return pick.seen(); }))
        return QStringLiteral("<no day dialog>");
    // Newest day first, with its date in the regional format.
    if (offered.value(0) != QStringLiteral("05.03.2024  (syslog_5_3_24.txt)"))
        return QStringLiteral("<offered: %1>").arg(offered.join(QLatin1Char('|')));
    if (!boxFollows)
        return QString();
    if (!QTest::qWaitFor([&] { return *next && (*next)->seen(); }))
        return QStringLiteral("<no box>");
    return (*next)->text();
}

// Trailing blanks stay in the stored lines. Hiding with "dhcp" leaves 2 of the 3 lines shown, so
// the match ignores case and the hidden lines are the matching ones. Advanced Info on row 0, the
// [DOS] line, gives the expected text.
void TestDayWindow::showsAnEarlierDayReadOnly()
{
    const QByteArray yesterday = "04.03.2024 10:00:00 [DOS] LEN=40 \r\n"
                                 "04.03.2024 10:00:01 DHCP renew\r\n"
                                 "04.03.2024 10:00:02 DROP SRC=198.51.100.7 DPT=8080 \r\n";
    writeFile(logFile(QStringLiteral("syslog_4_3_24.txt")), yesterday);
    writeFile(logFile(QStringLiteral("syslog_5_3_24.txt")), "05.03.2024 09:00:00 today\r\n");

    QCOMPARE(pickDay(QStringLiteral("syslog_4_3_24.txt"), false), QString());
    QWidget *day = dayWindow();
    QVERIFY(day);
    QVERIFY(day->isWindow());
    QVERIFY(day->windowTitle().contains(QStringLiteral("syslog_4_3_24.txt")));
    auto *lines = day->findChild<Viewer::LogListView *>(QStringLiteral("DayList"));
    QCOMPARE(lines->lineCount(), 3);
    QCOMPARE(lines->lineAt(2), QByteArray("04.03.2024 10:00:02 DROP SRC=198.51.100.7 DPT=8080 "));
    QVERIFY(lines->coloursEnabled());
    // The main list stays as it was.
    QCOMPARE(m_form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"))->lineCount(), 0);

    // Its own find bar hides the noise.
    day->findChild<QAction *>(QStringLiteral("Find1"))->trigger();
    day->findChild<QCheckBox *>(QStringLiteral("FindHide"))->setChecked(true);
    auto *edit = day->findChild<QLineEdit *>(QStringLiteral("FindEdit"));
    edit->setText(QStringLiteral("dhcp"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(lines->shownCount(), 2);

    // Advanced Info reads the line pointed at in this window.
    lines->setCurrentIndex(lines->model()->index(0, 0));
    ModalAnswer report(TestSupport::acceptModal);
    QMetaObject::invokeMethod(day->findChild<QAction *>(QStringLiteral("AdvancedInfo1")), &QAction::trigger,
                              Qt::QueuedConnection);
    QTRY_VERIFY(report.seen());
    QCOMPARE(report.text(), QStringLiteral("Attack-Typ = DoS\nLength of paket: 40 "));

    QVERIFY(day->close());
    QTRY_VERIFY(!dayWindow()); // gone when closed
    // The file is unchanged after closing the window.
    QCOMPARE(readFile(logFile(QStringLiteral("syslog_4_3_24.txt"))), yesterday);
}

void TestDayWindow::saysWhenThereIsNoDay()
{
    // The only file does not follow the syslog_ naming, so no day is offered and a box names the
    // logfiles directory.
    writeFile(logFile(QStringLiteral("notes.txt")), "not a day\r\n");
    ModalAnswer box(TestSupport::acceptModal);
    QMetaObject::invokeMethod(m_form->findChild<QAction *>(QStringLiteral("OpenDay1")), &QAction::trigger,
                              Qt::QueuedConnection);
    QTRY_VERIFY(box.seen());
    QCOMPARE(box.text(), QStringLiteral("No daily log files in ") +
                             QDir(m_dir->path()).filePath(QStringLiteral("logfiles")));
    QVERIFY(!dayWindow());
}

// A day deleted while the dialog was open: the error box names the file and
// no window opens.
void TestDayWindow::reportsADayItCannotRead()
{
    // The 5_3_24 day is written because pickDay requires it first. The picked file is removed
    // while the dialog is open, so reading fails after the pick, and the box's text must name it.
    writeFile(logFile(QStringLiteral("syslog_5_3_24.txt")), "05.03.2024 09:00:00 today\r\n");
    const QString gone = logFile(QStringLiteral("syslog_3_3_24.txt"));
    writeFile(gone, "03.03.2024 09:00:00 gone\r\n");
    const QString error =
        pickDay(QStringLiteral("syslog_3_3_24.txt"), true, [&gone] { QVERIFY(QFile::remove(gone)); });
    QVERIFY2(error.contains(gone), qPrintable(error));
    QVERIFY(!dayWindow());
}

// Esc in the find bar closes the bar, in the list the window; Ctrl+W closes
// it from anywhere. A compact main list opens the day compact too.
void TestDayWindow::closesWithEscapeAndCtrlW()
{
    writeFile(logFile(QStringLiteral("syslog_5_3_24.txt")),
              "Tue 05.03.2024 09:00:00 : 10.0.0.1 >>User.Notice<<<13>today#012\r\n");
    // The main list is made compact before the day opens, and the day must follow: the compact row
    // keeps the time, the sender and the message.
    m_form->findChild<QAction *>(QStringLiteral("CompactView1"))->setChecked(true);
    QCOMPARE(pickDay(QStringLiteral("syslog_5_3_24.txt"), false), QString());
    QWidget *day = dayWindow();
    QVERIFY(day);
    auto *lines = day->findChild<Viewer::LogListView *>(QStringLiteral("DayList"));
    QVERIFY(lines->isCompact());
    QVERIFY(day->findChild<QAction *>(QStringLiteral("CompactView1"))->isChecked());
    QCOMPARE(lines->model()->index(0, 0).data().toString(), QStringLiteral("09:00:00 10.0.0.1        today"));
    // Activation is awaited so that key clicks reach the widget that has focus.
    day->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(day));

    day->findChild<QAction *>(QStringLiteral("Find1"))->trigger();
    auto *edit = day->findChild<QLineEdit *>(QStringLiteral("FindEdit"));
    QVERIFY(edit->hasFocus());
    // The first Escape only closes the find bar and returns focus to the list; the second Escape,
    // sent to the list, closes the window.
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!day->findChild<QWidget *>(QStringLiteral("FindBar"))->isVisible());
    QCOMPARE(dayWindow(), day);
    QVERIFY(lines->hasFocus());
    QTest::keyClick(lines, Qt::Key_Escape);
    QTRY_VERIFY(!dayWindow());

    QCOMPARE(pickDay(QStringLiteral("syslog_5_3_24.txt"), false), QString());
    day = dayWindow();
    QVERIFY(day);
    day->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(day));
    day->findChild<QAction *>(QStringLiteral("Find1"))->trigger();
    // Ctrl+W is sent to the find field, not the list, to show it closes the window from there too.
    QTest::keyClick(day->findChild<QLineEdit *>(QStringLiteral("FindEdit")), Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!dayWindow());
}

void TestDayWindow::lineCommandKeys_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Port Info") << QByteArray("PortInfo1") << QKeySequence(Qt::CTRL | Qt::Key_I);
    QTest::newRow("Advanced Info") << QByteArray("AdvancedInfo1")
                                   << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I);
}

// The main window's keys for the line commands work on a day's lines too; a
// box the command opens is answered.
void TestDayWindow::lineCommandKeys()
{
    // The shortcut must match the expected key. Pressing it in the list must fire the action
    // exactly once, and rejectModal answers any box the command opens, so the test does not hang.
    QFETCH(QByteArray, item);
    QFETCH(QKeySequence, key);
    writeFile(logFile(QStringLiteral("syslog_5_3_24.txt")),
              "05.03.2024 09:00:00 DROP IN=eth0 SRC=203.0.113.5 DST=10.0.0.1 PROTO=TCP SPT=4000 DPT=22\r\n");
    QCOMPARE(pickDay(QStringLiteral("syslog_5_3_24.txt"), false), QString());
    QWidget *day = dayWindow();
    QVERIFY(day);
    day->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(day));
    auto *lines = day->findChild<Viewer::LogListView *>(QStringLiteral("DayList"));
    lines->setFocus();
    lines->setCurrentIndex(lines->model()->index(0, 0));
    QAction *command = day->findChild<QAction *>(QLatin1String(item));
    QCOMPARE(command->shortcut(), key);
    QSignalSpy triggered(command, &QAction::triggered);
    TestSupport::ModalAnswer answer(TestSupport::rejectModal);
    QTest::keySequence(lines, key);
    QCOMPARE(triggered.size(), 1);
}

void TestDayWindow::reopensWhereItWasClosed()
{
    writeFile(logFile(QStringLiteral("syslog_5_3_24.txt")), "05.03.2024 09:00:00 today\r\n");
    QCOMPARE(pickDay(QStringLiteral("syslog_5_3_24.txt"), false), QString());
    QWidget *day = dayWindow();
    // Waiting for exposure makes setGeometry act on a window already shown.
    QVERIFY(QTest::qWaitForWindowExposed(day));
    day->setGeometry(120, 90, 610, 330);
    day->close();
    QTRY_VERIFY(!dayWindow());

    QCOMPARE(pickDay(QStringLiteral("syslog_5_3_24.txt"), false), QString());
    // The second window must open at the rectangle the first one had when it closed.
    QCOMPARE(dayWindow()->geometry(), QRect(120, 90, 610, 330));
}

int main(int argc, char **argv)
{
    // An application object must exist before the test object runs.
    Commands::CorvaneApplication application(argc, argv);
    TestDayWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_daywindow.moc"
