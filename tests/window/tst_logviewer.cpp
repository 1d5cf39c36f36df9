// The log list as a live viewer in the real window: following the newest
// line, the find bar and its filter, the list commands with a filter on,
// copying, colours and what the status strip says about reception.
#include "commands/errorbox.h"
#include "pinnedform.h"
#include "testsupport.h"
#include "viewer/findbar.h"
#include "viewer/loglistmodel.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"
#include "window/parts/statusstrip.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

using TestSupport::ModalAnswer;

// Drives one real main window per test as a Qt Test case, exercising its log list as a live
// viewer: following the newest line, the find bar, the list commands, copying, colours, the status
// strip, the settings layout and the memory budget. init makes a fresh temporary program directory
// and a shown form on a fresh UDP port, and cleanup destroys both, so settings and log files never
// carry over between test functions. Restart tests close the form and call createForm again on the
// same directory, so the next form reads what the last one saved. Helpers look controls up by
// object name, and a renamed widget or action makes those lookups return null.
class TestLogViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void followsTheNewestLine();
    void scrollingUpPauses_data();
    void scrollingUpPauses();
    void filterAsLinesArrive_data();
    void filterAsLinesArrive();
    void escapeClosesTheBarAndKeepsTheFocusedLine();
    void findNextJumpsWithoutFiltering();
    void commandsWithAFilterOn();
    void copyTakesTheSelectedLinesInOrder();
    void coloursTickIsKeptInTheIniFile();
    void filterAndStatisticsComeBackAtStart();
    void statusStripSaysItIsReceiving();
    void settingsStripClipsNoCaption();
    void listKeepsToItsMemoryBudget();
    void compactViewShowsTheMessageFirst();
    void findBringsTheMatchIntoViewSideways();
    void findBarButtonsStepThroughMatches();

private:
    Viewer::LogListView *list() const
    {
        // findChild searches recursively by object name and returns null when nothing matches, so
        // a renamed list makes every test crash here rather than fail.
        return m_form->findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
    }
    Window::StatusStrip *strip() const
    {
        return m_form->findChild<Window::StatusStrip *>(QStringLiteral("StatusStrip"));
    }
    template <typename T> T *child(const char *name) const
    {
        return m_form->findChild<T *>(QLatin1String(name));
    }
    QAction *action(const char *name) const { return child<QAction>(name); }
    QString fileIn(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    void createForm();
    void addLines(const QList<QByteArray> &lines);
    void addNumberedLines(int count);
    void find(const QString &text, bool regularExpression = false, bool matchCase = false,
              bool hideMatching = false);
    QList<QByteArray> shownLines() const;
    QString followNotice() const { return strip()->notice(Window::StatusStrip::Topic::Follow); }
    // A list too short to scroll has a maximum of 0 and never counts as at the bottom, so each
    // test that checks following first adds enough lines to scroll.
    bool atBottom() const
    {
        const QScrollBar *scroll = list()->verticalScrollBar();
        return scroll->maximum() > 0 && scroll->value() == scroll->maximum();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Window::TForm1> m_form;
    // Chosen again by every createForm, so a restarted form listens on a different port from the
    // one before.
    quint16 m_port = 0;
};

void TestLogViewer::init()
{
    // A new directory per test keeps the ini file, saved files and daily logs of one test away
    // from the next.
    m_dir = std::make_unique<QTemporaryDir>();
    createForm();
}

void TestLogViewer::createForm()
{
    m_port = TestSupport::freeUdpPort();
    Engine::Environment environment = TestSupport::pinnedEnvironment(m_dir->path(), m_port);
    m_form = std::make_unique<Window::TForm1>(environment);
    m_form->FormCreate();
    // A fixed size makes the scrolling, paging and sideways checks independent of the desktop's
    // default window size.
    m_form->resize(600, 400);
    m_form->show();
    // Geometry, visibility and focus checks mean little until the window is actually on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestLogViewer::cleanup()
{
    // The form goes before the directory, so anything it writes while being destroyed still has
    // its directory.
    m_form.reset();
    m_dir.reset();
}

void TestLogViewer::addLines(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines)
        list()->appendLine(line);
}

void TestLogViewer::addNumberedLines(int count)
{
    const int first = list()->lineCount();
    for (int i = first; i < first + count; ++i)
        list()->appendLine("line " + QByteArray::number(i));
}

void TestLogViewer::find(const QString &text, bool regularExpression, bool matchCase, bool hideMatching)
{
    // A failing QVERIFY in this helper returns only from find, so the calling test goes on and its
    // own checks fail next.
    action("Find1")->trigger();
    QVERIFY(child<QWidget>("FindBar")->isVisible());
    // The three ticks are set before the text, so the one filter applied on Return already uses
    // them.
    child<QCheckBox>("FindRegex")->setChecked(regularExpression);
    child<QCheckBox>("FindCase")->setChecked(matchCase);
    child<QCheckBox>("FindHide")->setChecked(hideMatching);
    auto *edit = child<QLineEdit>("FindEdit");
    QVERIFY(edit->hasFocus());
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return); // filters at once, without waiting for the typing pause
}

QList<QByteArray> TestLogViewer::shownLines() const
{
    QList<QByteArray> lines;
    // Rows of the view, not of the store: with a filter on only the lines that pass it are counted
    // and returned.
    for (int row = 0; row < list()->shownCount(); ++row)
        lines.append(list()->lineAt(row));
    return lines;
}

void TestLogViewer::followsTheNewestLine()
{
    addNumberedLines(100);
    QTRY_VERIFY(atBottom());
    addNumberedLines(5);
    QTRY_VERIFY(atBottom());
    QVERIFY(followNotice().isEmpty());

    // Selecting a line pauses; the lines that arrive meanwhile are counted.
    const QRect row = list()->visualRect(list()->model()->index(list()->shownCount() - 3, 0));
    // A click on the third row from the end selects a line, which pauses following.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row.center());
    addNumberedLines(1234);
    QTRY_COMPARE(followNotice(), QStringLiteral("Paused: 1,234 new lines, End to follow"));
    QVERIFY(!atBottom());

    // A click on the notice follows again.
    auto *notice = strip()->findChild<QLabel *>(QStringLiteral("StatusFollow"));
    // Clicking the notice label resumes following and clears the notice at once.
    QTest::mouseClick(notice, Qt::LeftButton);
    QVERIFY(followNotice().isEmpty());
    QTRY_VERIFY(atBottom());
    addNumberedLines(3);
    QTRY_VERIFY(atBottom());
    // The three lines after 1338 are 1339 to 1341, so the last shown line proves none were lost
    // while paused.
    QCOMPARE(list()->lineAt(list()->shownCount() - 1), QByteArray("line 1341"));
}

void TestLogViewer::scrollingUpPauses_data()
{
    QTest::addColumn<int>("resumeKey");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Both rows resume with End; one of them adds Ctrl, so either form must bring following back.
    QTest::newRow("End") << int(Qt::Key_End) << Qt::KeyboardModifiers();
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void TestLogViewer::scrollingUpPauses()
{
    QFETCH(int, resumeKey);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    addNumberedLines(200);
    QTRY_VERIFY(atBottom());
    // Paging up moves off the bottom, which pauses just as selecting does.
    list()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int position = list()->verticalScrollBar()->value();
    addNumberedLines(1);
    // One new line gives the singular wording.
    QTRY_COMPARE(followNotice(), QStringLiteral("Paused: 1 new line, End to follow"));
    // The scroll position stays where the user left it while lines arrive.
    QCOMPARE(list()->verticalScrollBar()->value(), position);

    // Scrolling back down to the end follows again.
    list()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    // Reaching the maximum clears the pause at once, before any further line arrives.
    QVERIFY(followNotice().isEmpty());
    list()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    addNumberedLines(2);
    QTRY_COMPARE(followNotice(), QStringLiteral("Paused: 2 new lines, End to follow"));

    list()->setFocus();
    QTest::keyClick(list(), Qt::Key(resumeKey), modifiers);
    QVERIFY(followNotice().isEmpty());
    // Resuming also moves the focused item to the last shown row.
    QCOMPARE(list()->itemIndex(), list()->shownCount() - 1);
    addNumberedLines(10);
    QTRY_VERIFY(atBottom());
}

void TestLogViewer::filterAsLinesArrive_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regularExpression");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("hideMatching");
    QTest::addColumn<QList<int>>("shown"); // of the six lines below, before and after more arrive
    QTest::addColumn<QString>("count");
    // Case-insensitive plain text: rows 0, 3 and 5 match in capitals and row 2 in lower case.
    QTest::newRow("text, any case") << "src=10.0.0.5" << false << false << false << QList<int>{0, 2, 3, 5}
                                    << "4 of 6 lines";
    // With case on, row 2's lower-case text no longer matches, leaving three rows.
    QTest::newRow("text, case") << "SRC=10.0.0.5" << false << true << false << QList<int>{0, 3, 5}
                                << "3 of 6 lines";
    // Hide matching inverts the filter: rows 1 and 4 contain DHCP and leave.
    QTest::newRow("hide matching") << "DHCP" << false << false << true << QList<int>{0, 2, 3, 5}
                                   << "4 of 6 lines";
    // Row 0 ends with DPT=22 and row 5 with DPT=443; in row 3 the \b fails before the trailing 0
    // of 4430, so only two rows pass.
    QTest::newRow("regular expression")
        << "DPT=(22|443)\\b" << true << false << false << QList<int>{0, 5} << "2 of 6 lines";
    // Row 4 carries é as its two UTF-8 bytes, so only this row passes if the stored bytes are read
    // as UTF-8 before comparing.
    QTest::newRow("non-ASCII text") << QStringLiteral("caf\u00e9") << false << false << false << QList<int>{4}
                                    << "1 of 6 lines";
    // A pattern that does not compile filters nothing; all six rows stay and the count label shows
    // the error instead of a count.
    QTest::newRow("expression that does not compile")
        << "DPT=(22" << true << false << false << QList<int>{0, 1, 2, 3, 4, 5}
        << "Not a valid expression: missing closing parenthesis";
}

void TestLogViewer::filterAsLinesArrive()
{
    QFETCH(QString, text);
    QFETCH(bool, regularExpression);
    QFETCH(bool, matchCase);
    QFETCH(bool, hideMatching);
    QFETCH(QList<int>, shown);
    QFETCH(QString, count);
    const QList<QByteArray> lines = {
        "DROP SRC=10.0.0.5 DST=10.0.0.1 DPT=22",
        "DHCP lease renewed for 10.0.0.7",
        "accept src=10.0.0.5 dpt=80",
        "DROP SRC=10.0.0.5 DPT=4430",
        "caf\xc3\xa9 DHCP",
        "REJECT SRC=10.0.0.5 DPT=443",
    };
    // Three lines exist before the filter and three arrive after it, so both filtering the
    // existing lines and filtering on arrival are checked.
    addLines(lines.mid(0, 3));
    find(text, regularExpression, matchCase, hideMatching);
    addLines(lines.mid(3)); // filtered as they come
    QList<QByteArray> expected;
    for (int row : shown)
        expected.append(lines.at(row));
    QCOMPARE(shownLines(), expected);
    // Retried, because the count label may be updated later than the rows.
    QTRY_COMPARE(child<QLabel>("FindCount")->text(), count);
    // Filtering only hides lines; all six remain stored.
    QCOMPARE(list()->lineCount(), 6);
}

void TestLogViewer::escapeClosesTheBarAndKeepsTheFocusedLine()
{
    addNumberedLines(300);
    find(QStringLiteral("line 25"));
    QCOMPARE(list()->shownCount(), 11); // 25 and 250 to 259
    // Shown row 3 is the fourth match: 25, 250, 251, then 252.
    list()->setCurrentIndex(list()->model()->index(3, 0));
    QCOMPARE(list()->lineAt(list()->itemIndex()), QByteArray("line 252"));
    child<QLineEdit>("FindEdit")->setFocus();
    QTest::keyClick(child<QLineEdit>("FindEdit"), Qt::Key_Escape);
    QVERIFY(!child<QWidget>("FindBar")->isVisible());
    QCOMPARE(child<QLineEdit>("FindEdit")->text(), QString());
    QCOMPARE(list()->shownCount(), 300);
    // After Escape the filter is gone and the same line is focused at its full-list row, which is
    // 252.
    QCOMPARE(list()->itemIndex(), 252);
    QTRY_VERIFY(list()->hasFocus());
    // The focused line must also be scrolled into the viewport, not merely current.
    const QRect focused = list()->visualRect(list()->currentIndex());
    QVERIFY(list()->viewport()->rect().contains(focused));
}

void TestLogViewer::findNextJumpsWithoutFiltering()
{
    addLines({"a DROP", "b", "c DROP", "d"});
    find(QStringLiteral("DROP"), false, false, true); // hide matching: only b and d shown
    // Hide matching: the DROP lines a and c leave.
    QCOMPARE(shownLines(), (QList<QByteArray>{"b", "d"}));
    child<QCheckBox>("FindHide")->setChecked(false);
    // Unticking re-filters at once, without another Return, and now shows the matching lines.
    QCOMPARE(shownLines(), (QList<QByteArray>{"a DROP", "c DROP"}));
    list()->setCurrentIndex(list()->model()->index(0, 0));
    // F3 steps to the next match among the shown rows, from row 0 to row 1.
    QTest::keyClick(list(), Qt::Key_F3);
    QCOMPARE(list()->itemIndex(), 1);
    QTest::keyClick(list(), Qt::Key_F3); // wraps around
    QCOMPARE(list()->itemIndex(), 0);
    // From row 0, Shift+F3 wraps backwards to the last match, row 1.
    QTest::keyClick(list(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(list()->itemIndex(), 1);
    // Stepping through matches leaves the filter as it was.
    QCOMPARE(list()->shownCount(), 2);
}

void TestLogViewer::commandsWithAFilterOn()
{
    addLines({"keep SRC=1.1.1.1", "DROP SRC=2.2.2.2 LEN=40 [DOS]", "keep SRC=3.3.3.3", "DROP SRC=4.4.4.4"});
    find(QStringLiteral("DROP"));
    // Clear Selected removes only the lines shown and selected.
    list()->selectionModel()->select(list()->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    // The current index is set without changing the selection, so focused and selected rows differ
    // and the command must use the selection.
    list()->selectionModel()->setCurrentIndex(list()->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    action("ClearSelectef1")->trigger();
    QCOMPARE(shownLines(), QList<QByteArray>{"DROP SRC=2.2.2.2 LEN=40 [DOS]"});
    // The one removed line is gone from the store as well, leaving three.
    QCOMPARE(list()->lineCount(), 3);
    // The focus stays on row 0, which is still the line with LEN=40.
    QCOMPARE(list()->itemIndex(), 0);

    // Advanced Info describes the line shown and focused.
    list()->setCurrentIndex(list()->model()->index(0, 0));
    {
        ModalAnswer answer(TestSupport::acceptModal);
        // Queued, so the modal box opens after this call has returned and the test can answer it
        // while waiting.
        QMetaObject::invokeMethod(action("AdvancedInfo1"), &QAction::trigger, Qt::QueuedConnection);
        QTRY_VERIFY(answer.seen());
        // The dialog text must come from the LEN=40 field of the focused line.
        QVERIFY2(answer.text().contains(QStringLiteral("Length of paket: 40")), qPrintable(answer.text()));
    }

    // Save writes every line, also the hidden ones.
    {
        ModalAnswer answer(TestSupport::acceptModal);
        QMetaObject::invokeMethod(action("Save1"), &QAction::trigger, Qt::QueuedConnection);
        QTRY_VERIFY(answer.seen());
    }
    // The expected name is fixed, so this test relies on the environment from createForm giving
    // the same time on each run.
    QFile saved(fileIn(QStringLiteral("syslog_5-3-24_14_5_9.txt")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Hidden lines are written too, each ending in CR LF, in stored order.
    QCOMPARE(saved.readAll(),
             QByteArray("keep SRC=1.1.1.1\r\nDROP SRC=2.2.2.2 LEN=40 [DOS]\r\nkeep SRC=3.3.3.3\r\n"));

    // Clear all removes every line, shown or not.
    action("Clearall1")->trigger();
    // Both hidden and shown lines go.
    QCOMPARE(list()->lineCount(), 0);
    addLines({"DROP again", "keep again"});
    // The filter stays in force after Clear all and applies to lines arriving afterwards.
    QCOMPARE(shownLines(), QList<QByteArray>{"DROP again"});
}

void TestLogViewer::copyTakesTheSelectedLinesInOrder()
{
    addLines({"first", "second\tTAB", "third", "fourth"});
    QItemSelectionModel *selection = list()->selectionModel();
    // Rows are selected out of order, 3 before 1, yet they are copied in row order.
    selection->select(list()->model()->index(3, 0), QItemSelectionModel::Select);
    selection->select(list()->model()->index(1, 0), QItemSelectionModel::Select);
    list()->setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
    // The tab comes out as the visible tab symbol, and each line ends with a line feed, the last
    // one included.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("second\u2409TAB\nfourth\n"));

    // ClearAndSelect leaves only row 0 selected for the menu command.
    selection->select(list()->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    action("Copy1")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first\n"));
}

void TestLogViewer::coloursTickIsKeptInTheIniFile()
{
    QAction *colours = action("Colours1");
    QVERIFY(colours->isCheckable());
    // Colours start enabled when no ini file exists.
    QVERIFY(colours->isChecked());
    QVERIFY(list()->coloursEnabled());
    colours->trigger();
    QVERIFY(!list()->coloursEnabled());
    // The FindRegex tick is changed as well, to check that find-bar options are saved beside the
    // colours.
    action("Find1")->trigger();
    child<QCheckBox>("FindRegex")->setChecked(true);
    // Closing writes the settings, and close returns true when the window accepted the close.
    QVERIFY(m_form->close());
    QVERIFY(QFile::exists(fileIn(QStringLiteral("corvane.ini"))));

    // The new form replaces the old one and reads the ini file from the same directory.
    createForm();
    QVERIFY(!action("Colours1")->isChecked());
    QVERIFY(!list()->coloursEnabled());
    // Only the changed tick comes back; the case tick keeps its default.
    QVERIFY(child<QCheckBox>("FindRegex")->isChecked());
    QVERIFY(!child<QCheckBox>("FindCase")->isChecked());
}

// The filter in force and an open statistics window at close are there again
// at the next start: the bar shows the text, arriving lines are filtered.
void TestLogViewer::filterAndStatisticsComeBackAtStart()
{
    // Hide matching is ticked, so at the next start an arriving DPT=443 line must be hidden.
    find(QStringLiteral("DPT=443"), false, false, true);
    // The statistics window is opened here so that its state at close can be saved.
    action("Statistics1")->trigger();
    QVERIFY(m_form->close());

    createForm();
    QVERIFY(child<QWidget>("FindBar")->isVisible());
    QCOMPARE(child<QLineEdit>("FindEdit")->text(), QStringLiteral("DPT=443"));
    QVERIFY(child<QCheckBox>("FindHide")->isChecked());
    // Retried, as the window may be shown after FormCreate returns.
    QTRY_VERIFY(child<QWidget>("StatisticsWindow")->isVisible());
    addLines({"DROP DPT=443 ", "DROP DPT=22 "});
    // The restored filter hides the matching line as it arrives.
    QCOMPARE(shownLines(), QList<QByteArray>{"DROP DPT=22 "});

    // Closed bar and window: neither comes back.
    child<QWidget>("StatisticsWindow")->close();
    // The form is made active again after the statistics window closes, so that focus and the
    // Escape key reach the find edit.
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    child<QLineEdit>("FindEdit")->setFocus();
    // Escape closes the bar and clears the filter text, which is what gets saved at the next
    // close.
    QTest::keyClick(child<QLineEdit>("FindEdit"), Qt::Key_Escape);
    QVERIFY(m_form->close());
    createForm();
    QVERIFY(!child<QWidget>("FindBar")->isVisible());
    // Not made at all until asked for.
    const auto *statistics = m_form->findChild<QWidget *>(QStringLiteral("StatisticsWindow"));
    // A form that never asked for statistics may have no such child at all, so null counts as not
    // shown.
    QVERIFY(!statistics || !statistics->isVisible());
}

void TestLogViewer::statusStripSaysItIsReceiving()
{
    const QString listening = strip()->notice(Window::StatusStrip::Topic::Receiving);
    // The notice names the form's own port.
    QVERIFY2(listening.startsWith(QStringLiteral("Listening on UDP %1, IPv4").arg(m_port)),
             qPrintable(listening));
    for (int i = 0; i < 5; ++i)
        TestSupport::sendDatagram(m_port, "<13>hello");
    // Five datagrams in a burst must turn the notice into a rate within three seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        strip()->notice(Window::StatusStrip::Topic::Receiving).endsWith(QStringLiteral(" lines/s")), 3000);

    // A second window on the same port cannot receive, says who holds the port and waits for it.
    Engine::Environment environment;
    // A plain environment with only the directory and the port set, unlike the pinned one
    // createForm uses.
    environment.programDir = m_dir->path();
    environment.syslogPort = m_port;
    // Never shown; only its start-up and the notice it leaves are checked.
    Window::TForm1 second(environment);
    // In place before FormCreate, so the message box raised during start-up gets answered instead
    // of blocking the test.
    ModalAnswer answer(TestSupport::acceptModal);
    second.FormCreate();
    QTRY_VERIFY(answer.seen());
    // The holder is named by the last path component of the test executable, cut to its first 15
    // characters.
    QCOMPARE(second.findChild<Window::StatusStrip *>(QStringLiteral("StatusStrip"))
                 ->notice(Window::StatusStrip::Topic::Receiving),
             QStringLiteral("Port %1 held by %2 — trying again")
                 .arg(m_port)
                 .arg(QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1).left(15)));

    // An error earlier in the start-up leaves the listener off: the strip says so.
    QTemporaryDir brokenDir;
    // A plain file named logfiles occupies the place where start-up would create a directory.
    QFile blocker(QDir(brokenDir.path()).filePath(QStringLiteral("logfiles")));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the log directory belongs
    blocker.close();
    environment.programDir = brokenDir.path();
    // A free port, so only the broken directory can stop the listener.
    environment.syslogPort = TestSupport::freeUdpPort();
    Window::TForm1 third(environment);
    ModalAnswer error(TestSupport::acceptModal);
    third.FormCreate();
    QTRY_VERIFY(error.seen());
    // Start-up stops at the directory error, so the listener never starts and the strip says why.
    QCOMPARE(third.findChild<Window::StatusStrip *>(QStringLiteral("StatusStrip"))
                 ->notice(Window::StatusStrip::Topic::Receiving),
             QStringLiteral("Not receiving: start-up stopped before the listener started"));
}

// Every caption fits its control with the font the window has, and no two
// controls of the settings strip overlap; their order stays.
void TestLogViewer::settingsStripClipsNoCaption()
{
    auto *panel = child<QWidget>("Panel1");
    // Each row lists its controls left to right in the order they must keep.
    const QList<QByteArray> firstRow = {"Label1", "Edit1", "CheckBox1", "CheckBox2"};
    const QList<QByteArray> secondRow = {"CheckBox3", "Edit2", "Label2", "Edit3"};
    for (const QList<QByteArray> &row : {firstRow, secondRow}) {
        // Starts at -1, so the first control of a row may sit at x = 0.
        int right = -1;
        for (const QByteArray &name : row) {
            auto *control = panel->findChild<QWidget *>(QLatin1String(name));
            // Each control must start right of the previous one's right edge, which rules out both
            // overlap and reordering.
            QVERIFY2(control->x() > right, name.constData());
            right = control->geometry().right();
            // Only labels and check boxes are checked for clipping: their width must reach their
            // size hint.
            if (qobject_cast<QLabel *>(control) || qobject_cast<QCheckBox *>(control))
                QVERIFY2(control->width() >= control->sizeHint().width(), name.constData());
            // The control must end within the 600-pixel form width.
            QVERIFY2(right < m_form->width(), name.constData());
        }
    }
}

// With ListMaxMiB=2 the list keeps about two mebibytes of the received lines:
// the oldest leave it, never the daily file, and the strip says where they
// are; with saving off, that they are gone.
void TestLogViewer::listKeepsToItsMemoryBudget()
{
    // The form is destroyed first, so that the ini file written next is the one the new form
    // reads.
    m_form.reset();
    QFile ini(fileIn(QStringLiteral("corvane.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\r\nListMaxMiB=2\r\n");
    ini.close();
    createForm();
    Viewer::LogListModel *model = list()->logModel();
    // 2 << 20 is 2,097,152 bytes.
    QCOMPARE(model->memoryBudget(), qint64(2) << 20);
    // Each emission's first argument is the number of lines dropped at once; droppedLines sums
    // them.
    QSignalSpy dropped(model, &Viewer::LogListModel::oldestLinesDropped);
    const auto droppedLines = [&dropped] {
        int total = 0;
        for (const QList<QVariant> &signal : std::as_const(dropped))
            total += signal.at(0).toInt();
        return total;
    };
    // Sent in bursts the socket buffer holds, each waited for.
    int sent = 0;
    // Each 100-line burst is waited for until stored plus dropped lines equal the number sent, so
    // none are lost to a full socket buffer.
    const auto send = [&](int count) {
        // Each datagram is 916 bytes before the program adds anything: "<13>line " with 9, six
        // digits, a space and 900 x's.
        for (int burst = 0; burst < count; burst += 100) {
            for (int i = 0; i < 100; ++i, ++sent)
                TestSupport::sendDatagram(m_port, "<13>line " +
                                                      QByteArray::number(sent).rightJustified(6, '0') + ' ' +
                                                      QByteArray(900, 'x'));
            QTRY_COMPARE(list()->lineCount() + droppedLines(), sent);
        }
    };

    // Ticked, so that every received line also goes to the daily file.
    child<QCheckBox>("CheckBox1")->setChecked(true);
    // 3000 lines of 916 bytes are about 2,748,000 bytes, more than the 2,097,152 budget, so the
    // oldest must leave.
    send(3000);
    QVERIFY(!dropped.isEmpty());
    QVERIFY(model->memoryInUse() <= model->memoryBudget());
    // Lines drop oldest first and are numbered from 0, so after N drops the first kept line is
    // number N, padded to six digits.
    QCOMPARE(list()->lineAt(0).mid(list()->lineAt(0).indexOf("line ") + 5, 6),
             QByteArray::number(droppedLines()).rightJustified(6, '0'));
    QCOMPARE(strip()->notice(Window::StatusStrip::Topic::ListLimit),
             QStringLiteral("Older lines are in the daily files"));
    QVERIFY(child<QLabel>("StatusListLimit")->toolTip().contains(QStringLiteral("ListMaxMiB")));
    QFile day(fileIn(QStringLiteral("logfiles/syslog_5_3_24.txt")));
    QVERIFY(day.open(QIODevice::ReadOnly));
    // The daily file keeps every line sent, dropped ones included.
    QCOMPARE(day.readAll().count("\r\n"), sent);

    // Unticked, this gives the "Save syslog is off" notice below.
    child<QCheckBox>("CheckBox1")->setChecked(false);
    const qsizetype before = dropped.size();
    // 1500 more lines push still older lines out.
    send(1500);
    QVERIFY(dropped.size() > before);
    QCOMPARE(strip()->notice(Window::StatusStrip::Topic::ListLimit),
             QStringLiteral("Older lines are gone (Save syslog is off)"));
}

namespace {

// A packet-filter line as a busybox-based router sends it, with its own time,
// its host again and a line feed at the end.
const QByteArray dropDatagram =
    "<4>Mar  5 14:05:08 192.168.1.1 kernel: DROP IN=ppp0 OUT= MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 "
    "SRC=203.0.113.7 DST=198.51.100.2 LEN=44 TOS=0x00 PREC=0x00 TTL=245 ID=54321 PROTO=TCP SPT=51515 "
    "DPT=3389 WINDOW=1024 RES=0x00 SYN URGP=0\n";

} // namespace

// The compact view shows a received DROP line message first, with DPT= some
// 60 characters earlier; Copy and Save still take the whole stored line, and
// the tick is there again at the next start.
void TestLogViewer::compactViewShowsTheMessageFirst()
{
    TestSupport::sendDatagram(m_port, dropDatagram);
    QTRY_COMPARE(list()->lineCount(), 1);
    // The stored line is the received datagram with a header added in front.
    const QByteArray stored = list()->lineAt(0);
    // The header shows 14:05:09 where the sender's own time is 14:05:08, so the stored time is not
    // taken from the datagram.
    QVERIFY2(stored.startsWith("Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<<4>Mar"),
             stored.constData());
    // The trailing line feed is stored as the escape #012 rather than as a raw control character.
    QVERIFY(stored.endsWith("URGP=0#012"));
    const QModelIndex index = list()->model()->index(0, 0);
    // In the whole view the display text is the stored line unchanged.
    QCOMPARE(index.data().toString(), QString::fromLatin1(stored));

    QAction *compact = action("CompactView1");
    QVERIFY(compact->isCheckable());
    QVERIFY(!compact->isChecked());
    // Triggering the unchecked checkable action checks it and turns on the compact view.
    compact->trigger();
    QVERIFY(list()->isCompact());
    const QString shown = index.data().toString();
    // Compact text begins with the time and the host, padded, then the message.
    QVERIFY2(shown.startsWith(QStringLiteral("14:05:09 192.168.1.1     kernel: DROP IN=ppp0")),
             qPrintable(shown));
    // Dropping the header and the sender's own time brings DPT= at least 60 characters nearer the
    // start.
    QVERIFY2(shown.indexOf(QStringLiteral("DPT=")) + 60 <= stored.indexOf("DPT="), qPrintable(shown));
    // The #012 escape is left out of the compact text.
    QVERIFY(shown.endsWith(QStringLiteral("URGP=0")));

    list()->setCurrentIndex(index);
    list()->setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
    // Copy still takes the whole stored line, not the compact text.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(stored + '\n'));
    {
        ModalAnswer answer(TestSupport::acceptModal);
        QMetaObject::invokeMethod(action("Save1"), &QAction::trigger, Qt::QueuedConnection);
        QTRY_VERIFY(answer.seen());
    }
    QFile saved(fileIn(QStringLiteral("syslog_5-3-24_14_5_9.txt")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Save also writes the stored line, ending in CR LF.
    QCOMPARE(saved.readAll(), stored + "\r\n");

    QVERIFY(m_form->close());
    createForm();
    // The compact tick is saved at close and read back at start.
    QVERIFY(action("CompactView1")->isChecked());
    QVERIFY(list()->isCompact());
    action("CompactView1")->trigger();
    QVERIFY(m_form->close());
    createForm();
    // Turning it off is saved the same way.
    QVERIFY(!list()->isCompact());
}

// A match beyond the right edge comes into view sideways with F3, whole
// view and compact alike; Left and Right scroll sideways by hand.
void TestLogViewer::findBringsTheMatchIntoViewSideways()
{
    // The second line is as it would be stored, the header added to the datagram with its line
    // feed cut off, so DPT=3389 lies far beyond a 600-pixel view.
    addLines(
        {"short line", "Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<" + dropDatagram.chopped(1)});
    QScrollBar *sideways = list()->horizontalScrollBar();
    // The match's pixel span is measured in the focused row's display text, from a 2-pixel left
    // margin, and compared with the visible span of the horizontal scroll bar.
    const auto matchInView = [&] {
        const QString text = list()->model()->index(list()->itemIndex(), 0).data().toString();
        const QFontMetrics metrics(list()->font());
        const int left = 2 + metrics.horizontalAdvance(text.left(text.indexOf(QStringLiteral("DPT=3389"))));
        const int right = left + metrics.horizontalAdvance(QStringLiteral("DPT=3389"));
        return left >= sideways->value() && right <= sideways->value() + list()->viewport()->width();
    };
    // The same steps run in the whole view and then in the compact view, where the match sits
    // nearer the start.
    for (const bool compact : {false, true}) {
        action("CompactView1")->setChecked(compact);
        // Only the long line contains the match, so the filtered list has one row.
        find(QStringLiteral("DPT=3389"));
        list()->setFocus();
        sideways->setValue(0);
        // Scrolled fully left, the match starts out of view.
        QVERIFY(!matchInView());
        // F3 focuses the match's row and scrolls sideways until the match is inside the viewport.
        QTest::keyClick(list(), Qt::Key_F3);
        QCOMPARE(list()->itemIndex(), 0);
        QVERIFY(sideways->value() > 0);
        QVERIFY(matchInView());

        const int value = sideways->value();
        QTest::keyClick(list(), Qt::Key_Left);
        // Left scrolls back by exactly one single step of the scroll bar.
        QCOMPARE(sideways->value(), value - sideways->singleStep());
        QTest::keyClick(list(), Qt::Key_Right);
        // Right returns to the same position.
        QCOMPARE(sideways->value(), value);
        QCOMPARE(list()->itemIndex(), 0); // the focused line stays
        // The bar is closed so the next pass opens it afresh with find.
        child<Viewer::FindBar>("FindBar")->closeBar();
    }
}

void TestLogViewer::findBarButtonsStepThroughMatches()
{
    addLines({"a DROP", "b", "c DROP", "d DROP"});
    find(QStringLiteral("DROP"));
    // Without hide matching, the three DROP lines a, c and d are shown.
    QCOMPARE(list()->shownCount(), 3);
    auto *next = child<QToolButton>("FindNext");
    auto *previous = child<QToolButton>("FindPrevious");
    QVERIFY(next->isVisible() && previous->isVisible());
    list()->setCurrentIndex(list()->model()->index(0, 0));
    // Next from row 0 steps to row 1, the c line.
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(list()->lineAt(list()->itemIndex()), QByteArray("c DROP"));
    QTest::mouseClick(next, Qt::LeftButton);
    // The second click moves to d, the third wraps around to a.
    QTest::mouseClick(next, Qt::LeftButton); // wraps around
    QCOMPARE(list()->lineAt(list()->itemIndex()), QByteArray("a DROP"));
    // Previous from the first row wraps back to the last, d.
    QTest::mouseClick(previous, Qt::LeftButton);
    QCOMPARE(list()->lineAt(list()->itemIndex()), QByteArray("d DROP"));
}

int main(int argc, char **argv)
{
    // The program's own application object is built instead of the one QTEST_MAIN would make, so
    // the tests run under it.
    Commands::CorvaneApplication application(argc, argv);
    TestLogViewer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logviewer.moc"
