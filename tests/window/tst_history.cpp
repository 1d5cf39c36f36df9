// The main window's side of the history: "Search every day…" from the list's
// menu and Ctrl+Shift+F, a found line opened where it lies (today's in the
// list, an earlier day's in its day window), "Export…" of the lines the list
// shows, and today's lines from before the start on the status strip.
#include "commands/errorbox.h"
#include "pinnedform.h"
#include "testsupport.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using TestSupport::ModalAnswer;

// Every slot starts from the empty folder that init makes. A slot writes its day files or
// corvane.ini first, then calls start, so the form finds them as it is created. cleanup destroys
// the form before the folder, since the form was built over that folder's path.
class TestHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void theListsMenusOfferSearchAndExport();
    void ctrlShiftFOpensTheSearch();
    void aFoundLineOfTodayIsFocusedInTheList();
    void aFoundLineOfAnEarlierDayOpensItsDayThere();
    void exportWritesTheLinesTheListShows();
    void earlierLinesOfTodayAreOfferedAndLoadedAbove();
    void corvaneIniLoadsEarlierLinesAtStart();

private:
    // Takes a path relative to the temporary folder, such as "logfiles/syslog_4_3_24.txt". QFile
    // makes no parent folders, so the file can only go into logfiles because init already made it.
    // A failed open or a short write stops the whole run.
    void writeFile(const QString &name, const QByteArray &content) const
    {
        QFile file(QDir(m_dir->path()).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write the fixture file");
    }
    // Each form gets its own free UDP port and the temporary folder as its environment. FormCreate
    // runs before show, and the helper waits until the window is exposed so that later key and
    // mouse events reach it.
    void start()
    {
        m_form = std::make_unique<Window::TForm1>(
            TestSupport::pinnedEnvironment(m_dir->path(), TestSupport::freeUdpPort()));
        m_form->FormCreate();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    // Looked up by object name on every call, so this gives null if the form has no such child.
    Viewer::LogListView *list() const
    {
        return m_form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
    }
    // Null until the search has been opened once. ctrlShiftFOpensTheSearch relies on that to prove
    // that the shortcut creates it.
    QWidget *searchWindow() const { return m_form->findChild<QWidget *>(QStringLiteral("HistorySearch")); }
    // Searches every day for `text` from the list's menu; returns once done.
    bool searchFor(const QString &text);
    // Dereferences searchWindow(), so this may only be called after a search has been opened.
    QListView *results() const
    {
        return searchWindow()->findChild<QListView *>(QStringLiteral("HistoryResults"));
    }

    // Made afresh by init for each slot.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Stays null until start runs, so no slot may touch the form before calling it.
    std::unique_ptr<Window::TForm1> m_form;
};

namespace {

// Three CRLF-ended lines. Only the third contains "DPT=23", because the first has DPT=22. A search
// for that text therefore finds exactly one of them, at index 2 of the day. The tests that treat
// these lines as today's rely only on the file name, not on the dates inside.
const QByteArray Yesterday = "Mon 04.03.2024 10:00:00 : gw >>Kernel.Warning<<DROP SRC=203.0.113.5 DPT=22\r\n"
                             "Mon 04.03.2024 10:00:01 : gw >>Daemon.Info<<DHCP renew\r\n"
                             "Mon 04.03.2024 10:00:02 : gw >>Kernel.Warning<<DROP SRC=203.0.113.5 DPT=23\r\n";

} // namespace

// The day files are looked for in the logfiles subfolder, so it must exist before the form starts.
void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("logfiles")));
}

void TestHistory::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

// Triggers the action directly instead of opening the menu. It returns false if no visible search
// window results, and otherwise returns the result of the wait. qWaitFor gives up after its
// default five seconds, so a search that never reports " days" without "so far" also yields false.
bool TestHistory::searchFor(const QString &text)
{
    m_form->findChild<QAction *>(QStringLiteral("SearchDays1"))->trigger();
    QWidget *search = searchWindow();
    if (!search || !search->isVisible())
        return false;
    auto *edit = search->findChild<QLineEdit *>(QStringLiteral("HistoryEdit"));
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
    auto *count = search->findChild<QLabel *>(QStringLiteral("HistoryCount"));
    return QTest::qWaitFor([count] {
        return count->text().contains(QStringLiteral(" days")) &&
               !count->text().contains(QStringLiteral("so far"));
    });
}

// The three actions must stand next to each other in this order, starting at OpenDay1. If OpenDay1
// is missing, the three-name slice cannot match and the comparison fails.
void TestHistory::theListsMenusOfferSearchAndExport()
{
    start();
    auto *menu = m_form->findChild<QMenu *>(QStringLiteral("PopupMenu1"));
    QStringList names;
    for (QAction *action : menu->actions())
        names.append(action->objectName());
    const qsizetype openDay = names.indexOf(QStringLiteral("OpenDay1"));
    QCOMPARE(names.mid(openDay, 3), QStringList({QStringLiteral("OpenDay1"), QStringLiteral("SearchDays1"),
                                                 QStringLiteral("Export1")}));
    QCOMPARE(menu->actions().at(openDay + 1)->text(), QStringLiteral("Search every day\u2026"));
    QCOMPARE(menu->actions().at(openDay + 2)->text(), QStringLiteral("Export\u2026"));
}

// The shortcut is only delivered to an active window, hence the wait for activation before the key
// is sent to the list.
void TestHistory::ctrlShiftFOpensTheSearch()
{
    start();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QVERIFY(!searchWindow());
    QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(searchWindow() && searchWindow()->isVisible());
}

// Only the middle of the three lines matches. Row 0 of the results is a heading naming today's
// list and its count, and row 1 is the match. Opening it moves the list to index 1 and selects
// that single line.
void TestHistory::aFoundLineOfTodayIsFocusedInTheList()
{
    start();
    list()->appendLines({"Tue 05.03.2024 14:00:00 : gw >>Daemon.Info<<quiet",
                         "Tue 05.03.2024 14:00:01 : gw >>Kernel.Warning<<DROP SRC=203.0.113.5 DPT=443",
                         "Tue 05.03.2024 14:00:02 : gw >>Daemon.Info<<quiet"});
    QVERIFY(searchFor(QStringLiteral("DPT=443")));
    QListView *found = results();
    QCOMPARE(found->model()->index(0, 0).data().toString(), QStringLiteral("Today's list \u2014 1 line"));
    found->setCurrentIndex(found->model()->index(1, 0));
    QTest::keyClick(found, Qt::Key_Return);
    QCOMPARE(list()->itemIndex(), 1);
    QCOMPARE(list()->selectedLines(), QList<QByteArray>({list()->lineAt(1)}));
}

// The two rows are the day's heading and its one match. Opening the match shows the whole day of
// three lines, with the match's own position, 2, as the current item.
void TestHistory::aFoundLineOfAnEarlierDayOpensItsDayThere()
{
    writeFile(QStringLiteral("logfiles/syslog_4_3_24.txt"), Yesterday);
    start();
    QVERIFY(searchFor(QStringLiteral("DPT=23")));
    QListView *found = results();
    QCOMPARE(found->model()->rowCount(), 2);
    found->setCurrentIndex(found->model()->index(1, 0));
    QTest::keyClick(found, Qt::Key_Return);
    QWidget *day = m_form->findChild<QWidget *>(QStringLiteral("DayWindow"));
    QVERIFY(day && day->isVisible());
    auto *lines = day->findChild<Viewer::LogListView *>(QStringLiteral("DayList"));
    QCOMPARE(lines->lineCount(), 3);
    QCOMPARE(lines->itemIndex(), 2);
    // The day's own menu searches and exports too.
    auto *menu = day->findChild<QMenu *>(QStringLiteral("DayPopupMenu"));
    // The search action is accepted either in the day's menu or anywhere else in the day window.
    QVERIFY(menu->findChild<QAction *>(QStringLiteral("SearchDays1")) ||
            day->findChild<QAction *>(QStringLiteral("SearchDays1")));
    QVERIFY(day->findChild<QAction *>(QStringLiteral("Export1")));
}

// Export writes only what the filter leaves visible. The line was appended without an ending, yet
// it is written back with CRLF.
void TestHistory::exportWritesTheLinesTheListShows()
{
    start();
    list()->appendLines({"Tue 05.03.2024 14:00:00 : gw >>Daemon.Info<<quiet",
                         "Tue 05.03.2024 14:00:01 : gw >>Kernel.Warning<<DROP SRC=203.0.113.5 DPT=443"});
    // The find bar hides the quiet line.
    m_form->findChild<QAction *>(QStringLiteral("Find1"))->trigger();
    auto *find = m_form->findChild<QLineEdit *>(QStringLiteral("FindEdit"));
    find->setText(QStringLiteral("DROP"));
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(list()->shownCount(), 1);

    const QString path = QDir(m_dir->path()).filePath(QStringLiteral("shown.txt"));
    // Answers the modal file dialog: it picks the stored-lines filter and the target path, then
    // accepts.
    ModalAnswer dialog([&path](QWidget *modal) {
        auto *files = qobject_cast<QFileDialog *>(modal);
        QVERIFY(files);
        files->selectNameFilter(QStringLiteral("Lines as stored (*.txt)"));
        files->selectFile(path);
        // QFileDialog declares accept() protected. Calling it through QDialog reaches the same
        // override by virtual dispatch.
        static_cast<QDialog *>(files)->accept();
    });
    m_form->findChild<QAction *>(QStringLiteral("Export1"))->trigger();
    QVERIFY(dialog.seen());
    // The export is awaited with QTRY because the file may appear only after the dialog has
    // returned.
    QTRY_VERIFY(QFileInfo::exists(path));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(),
             QByteArray("Tue 05.03.2024 14:00:01 : gw >>Kernel.Warning<<DROP SRC=203.0.113.5 "
                        "DPT=443\r\n"));
}

// This day file carries the name the form treats as today. Its three lines are only offered on the
// status strip, and the list stays empty until the notice is clicked.
void TestHistory::earlierLinesOfTodayAreOfferedAndLoadedAbove()
{
    writeFile(QStringLiteral("logfiles/syslog_5_3_24.txt"), Yesterday);
    start();
    auto *notice = m_form->findChild<QLabel *>(QStringLiteral("StatusEarlierToday"));
    QVERIFY(notice);
    QTRY_COMPARE(notice->text(), QStringLiteral("Earlier today: 3 lines \u2014 show"));
    QVERIFY(notice->isVisible());
    QCOMPARE(list()->lineCount(), 0); // the list starts empty all the same

    list()->appendLines({"Tue 05.03.2024 14:05:10 : gw >>Daemon.Info<<received since the start"});
    // Clicking loads the three stored lines above the one received since the start. That gives 4
    // rows: rows 0 to 2 from the file, then the live line at row 3, after which the notice hides.
    QTest::mouseClick(notice, Qt::LeftButton);
    QTRY_COMPARE(list()->lineCount(), 4);
    // Yesterday up to its first CRLF is the first stored line without its ending.
    QCOMPARE(list()->lineAt(0), Yesterday.left(Yesterday.indexOf("\r\n")));
    QCOMPARE(list()->lineAt(2),
             QByteArray("Mon 04.03.2024 10:00:02 : gw >>Kernel.Warning<<DROP SRC=203.0.113.5 DPT=23"));
    QCOMPARE(list()->lineAt(3),
             QByteArray("Tue 05.03.2024 14:05:10 : gw >>Daemon.Info<<received since the start"));
    QVERIFY(!notice->isVisible());
}

// With LoadEarlierToday set in corvane.ini, the same three lines are in the list at start without
// any click, and the notice never shows.
void TestHistory::corvaneIniLoadsEarlierLinesAtStart()
{
    writeFile(QStringLiteral("logfiles/syslog_5_3_24.txt"), Yesterday);
    writeFile(QStringLiteral("corvane.ini"), "[List]\nLoadEarlierToday=true\n");
    start();
    QTRY_COMPARE(list()->lineCount(), 3);
    QVERIFY(!m_form->findChild<QLabel *>(QStringLiteral("StatusEarlierToday"))->isVisible());
}

// main is written out so that the test runs under CorvaneApplication instead of the application
// object QTEST_MAIN would create.
int main(int argc, char **argv)
{
    Commands::CorvaneApplication application(argc, argv);
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history.moc"
