// The window HistorySearch: every day searched with the find bar's options,
// each day's lines under a heading with its count, newest day first, a date
// range, cancel, and a result opened at its day and line.
#include "historyview/searchwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

using HistoryView::SearchWindow;

// Each test gets a fresh temporary folder and a fresh window from init, and cleanup destroys both,
// so no search result, date range or checkbox state carries over from one test to the next.
class TestSearchWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void listsEachDayUnderItsCountNewestFirst();
    void findBarOptions_data();
    void findBarOptions();
    void dateRangeLimitsTheDays();
    void saysWhyARegularExpressionDoesNotCompile();
    void cancelEndsTheSearchAtOnce();
    void opensAResultAtItsDayAndLine();
    void exportsTheLinesFound();

private:
    void writeDay(const QString &name, const QByteArray &content) const;
    // Finds a widget of the window by its object name and aborts the whole run with qFatal if none
    // exists, so a renamed widget fails loudly instead of giving a null pointer to the test.
    template <typename Widget> Widget *child(const char *name) const
    {
        auto *widget = m_window->findChild<Widget *>(QLatin1String(name));
        if (!widget)
            qFatal("no %s in the search window", name);
        return widget;
    }
    // Types `text` and searches; returns once the search has ended.
    bool search(const QString &text);
    // Returns the display text of every row in column 0 of the result list, headings and found
    // lines alike, in the order the view shows them.
    QStringList rows() const;
    // The HistoryCount label holds the summary, such as "4 lines in 5 of 5 days", or the error
    // text when a regular expression does not compile.
    QString count() const { return child<QLabel>("HistoryCount")->text(); }

    // Holds the program folder given to the window, with the day files in its logfiles subfolder.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SearchWindow> m_window;
    // Read through the todaysLines callback at search time, so a test could change it before it
    // searches.
    QList<QByteArray> m_todaysLines;
    // Filled only by the exportLines callback, and cleared in init so an export from an earlier
    // test cannot pass a later check.
    QList<QByteArray> m_exported;
};

void TestSearchWindow::writeDay(const QString &name, const QByteArray &content) const
{
    // Day files go into logfiles under the temporary folder, and a failed open or short write
    // aborts the run.
    QFile file(QDir(m_dir->path()).filePath(QStringLiteral("logfiles/") + name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the day");
}

void TestSearchWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QDir(m_dir->path()).mkdir(QStringLiteral("logfiles"));
    // CR LF as the program writes, and LF as an editor may leave it.
    writeDay(QStringLiteral("syslog_4_3_24.txt"), "04.03.2024 10:00:00 DROP SRC=203.0.113.5 DPT=22\r\n"
                                                  "04.03.2024 10:00:01 DHCP renew\r\n"
                                                  "04.03.2024 10:00:02 drop src=203.0.113.5 DPT=23\r\n");
    // The LF-only day checks that lines split the same way as with CR LF.
    writeDay(QStringLiteral("syslog_3_3_24.txt"), "03.03.2024 09:00:00 DHCP renew\n"
                                                  "03.03.2024 09:00:01 DROP SRC=203.0.113.5 DPT=80\n");
    // 1 March has no line with the address, so it counts as searched but gets no heading in the
    // listing test.
    writeDay(QStringLiteral("syslog_1_3_24.txt"), "01.03.2024 08:00:00 nothing here\r\n");
    // Today's lines are not a file; they come from m_todaysLines and are listed under their own
    // heading.
    m_todaysLines = {"05.03.2024 14:00:00 DROP SRC=203.0.113.5 DPT=443", "05.03.2024 14:00:01 quiet"};
    m_exported.clear();

    SearchWindow::Surroundings surroundings;
    surroundings.programDir = m_dir->path();
    // A fixed today of 5 March 2024 keeps the day order and the date-range test independent of the
    // real clock.
    surroundings.today = [] {
        return QDate(2024, 3, 5);
    };
    surroundings.todaysLines = [this] {
        return m_todaysLines;
    };
    // Date and time formats in strftime style, matching the "04.03.2024 10:00:00" stamps at the
    // start of each line.
    surroundings.formats = {QByteArrayLiteral("%d.%m.%Y"), QByteArrayLiteral("%H:%M:%S")};
    surroundings.exportLines = [this](QWidget *, const QList<QByteArray> &lines, const QString &) {
        m_exported = lines;
    };
    m_window = std::make_unique<SearchWindow>(std::move(surroundings));
    m_window->showAndFocus();
}

void TestSearchWindow::cleanup()
{
    // The window is destroyed before the folder, so its files are removed only after nothing can
    // still read them.
    m_window.reset();
    m_dir.reset();
}

bool TestSearchWindow::search(const QString &text)
{
    auto *edit = child<QLineEdit>("HistoryEdit");
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    // qWaitFor keeps processing events until the search ends or its default five seconds run out,
    // and false from a timeout makes the caller's QVERIFY fail.
    return QTest::qWaitFor([this] { return !m_window->isSearching(); });
}

QStringList TestSearchWindow::rows() const
{
    const QAbstractItemModel *model = child<QListView>("HistoryResults")->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->index(row, 0).data().toString());
    return texts;
}

void TestSearchWindow::listsEachDayUnderItsCountNewestFirst()
{
    // A FIFO named like a day is named and skipped, never opened.
    const QByteArray fifo =
        QDir(m_dir->path()).filePath(QStringLiteral("logfiles/syslog_2_3_24.txt")).toLocal8Bit();
    // mkfifo returns 0 on success, and the FIFO carries a valid day name (2 March) so that it is
    // counted as a day.
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);

    QVERIFY(search(QStringLiteral("203.0.113.5")));
    const QStringList found = rows();
    // Lines keep their file order under each heading and are numbered from 1, so the lower-case
    // "drop src" line, the third line of 4 March, shows as "3:". It is found because matching
    // ignores case by default.
    QCOMPARE(found.mid(0, 7),
             QStringList({QStringLiteral("Today's list \u2014 1 line"),
                          QStringLiteral("1: 05.03.2024 14:00:00 DROP SRC=203.0.113.5 DPT=443"),
                          QStringLiteral("04.03.2024  (syslog_4_3_24.txt) \u2014 2 lines"),
                          QStringLiteral("1: 04.03.2024 10:00:00 DROP SRC=203.0.113.5 DPT=22"),
                          QStringLiteral("3: 04.03.2024 10:00:02 drop src=203.0.113.5 DPT=23"),
                          QStringLiteral("03.03.2024  (syslog_3_3_24.txt) \u2014 1 line"),
                          QStringLiteral("2: 03.03.2024 09:00:01 DROP SRC=203.0.113.5 DPT=80")}));
    // Eight rows: the seven above plus the FIFO heading. 1 March, with no match, gets no row.
    QCOMPARE(found.size(), 8);
    // Only the start is compared because the reason in the parentheses is not pinned down.
    QVERIFY2(found.at(7).startsWith(QStringLiteral("02.03.2024  (syslog_2_3_24.txt) \u2014 0 lines (")),
             qPrintable(found.at(7)));
    // 4 lines = 1 today + 2 on 4 March + 1 on 3 March. The 5 days are today and 4, 3, 2 and 1
    // March.
    QCOMPARE(count(), QStringLiteral("4 lines in 5 of 5 days"));
}

void TestSearchWindow::findBarOptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regularExpression");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("hideMatching");
    QTest::addColumn<QString>("expected");

    // Any case: 2 lines on 4 March + 1 on 3 March + 1 today = 4. With case only the lower-case
    // line matches. The expression matches DPT=22 and DPT=23 even though that day ends its lines
    // in CR LF. Hide matching keeps the one non-DROP line of each day: two DHCP lines, "nothing
    // here" and "quiet".
    QTest::newRow("text, any case") << "drop src" << false << false << false << "4 lines in 4 of 4 days";
    QTest::newRow("text, case") << "drop src" << false << true << false << "1 line in 4 of 4 days";
    QTest::newRow("expression") << "DPT=2\\d$" << true << false << false << "2 lines in 4 of 4 days";
    QTest::newRow("hide matching") << "DROP" << false << false << true << "4 lines in 4 of 4 days";
}

void TestSearchWindow::findBarOptions()
{
    QFETCH(QString, text);
    QFETCH(bool, regularExpression);
    QFETCH(bool, matchCase);
    QFETCH(bool, hideMatching);
    QFETCH(QString, expected);
    child<QCheckBox>("HistoryRegularExpression")->setChecked(regularExpression);
    child<QCheckBox>("HistoryMatchCase")->setChecked(matchCase);
    child<QCheckBox>("HistoryHideMatching")->setChecked(hideMatching);
    QVERIFY(search(text));
    QCOMPARE(count(), expected);
}

void TestSearchWindow::dateRangeLimitsTheDays()
{
    // 3 to 4 March leaves out today and 1 March: 2 + 1 lines in 2 days, and the first row is the 4
    // March heading rather than today's.
    child<QDateEdit>("HistoryFrom")->setDate(QDate(2024, 3, 3));
    child<QDateEdit>("HistoryTo")->setDate(QDate(2024, 3, 4));
    QVERIFY(search(QStringLiteral("203.0.113.5")));
    QCOMPARE(count(), QStringLiteral("3 lines in 2 of 2 days"));
    QVERIFY(rows().constFirst().startsWith(QStringLiteral("04.03.2024")));
}

void TestSearchWindow::saysWhyARegularExpressionDoesNotCompile()
{
    // A successful search first fills the list, so the empty check below shows that a bad
    // expression clears the old rows too.
    QVERIFY(search(QStringLiteral("drop")));
    child<QCheckBox>("HistoryRegularExpression")->setChecked(true);
    // The unclosed parenthesis makes the expression fail to compile.
    QVERIFY(search(QStringLiteral("DPT=(22")));
    QVERIFY2(count().startsWith(QStringLiteral("Not a valid regular expression: ")), qPrintable(count()));
    QVERIFY(count().contains(QStringLiteral("(at character ")));
    QVERIFY(rows().isEmpty());
}

void TestSearchWindow::cancelEndsTheSearchAtOnce()
{
    // Days long enough that the search is still running when Cancel is pressed.
    QByteArray day;
    // Each line is 72 bytes, so each day is 3.6 MB and the five days from 24 to 28 February hold
    // 18 MB.
    for (int i = 0; i < 50000; ++i)
        day += "04.03.2024 10:00:00 DROP SRC=198.51.100.7 DPT=22 a line of some length\r\n";
    for (int d = 24; d <= 28; ++d)
        writeDay(QStringLiteral("syslog_%1_2_24.txt").arg(d), day);

    auto *edit = child<QLineEdit>("HistoryEdit");
    QTest::keyClicks(edit, QStringLiteral("SRC"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Checked right after Return without waiting, so this expects the search to still be running
    // when control comes back.
    QVERIFY(m_window->isSearching());
    auto *cancel = child<QPushButton>("HistoryCancel");
    QVERIFY(cancel->isEnabled());
    cancel->click();
    // Cancel must stop the search before click returns, with no event processing in between.
    QVERIFY(!m_window->isSearching());
    QVERIFY(!cancel->isEnabled());
    QVERIFY2(count().endsWith(QStringLiteral("days (cancelled)")), qPrintable(count()));
    // Nothing of the cancelled search arrives later.
    const int rowsAtCancel = int(rows().size());
    // processEvents delivers any result still queued from the cancelled search, and the row count
    // must not change.
    QCoreApplication::processEvents();
    QCOMPARE(int(rows().size()), rowsAtCancel);
}

void TestSearchWindow::opensAResultAtItsDayAndLine()
{
    QVERIFY(search(QStringLiteral("203.0.113.5")));
    QSignalSpy chosen(m_window.get(), &SearchWindow::lineChosen);
    auto *results = child<QListView>("HistoryResults");
    results->setFocus();
    // In the listing order, row 4 is the "3:" line of 4 March, row 1 is today's line and row 2 is
    // the 4 March heading.
    for (const int row : {4, 1, 2}) { // a day's line, today's line, a heading
        results->setCurrentIndex(results->model()->index(row, 0));
        QTest::keyClick(results, Qt::Key_Return);
    }
    QCOMPARE(chosen.size(), 2); // a heading opens nothing
    const auto day = chosen.at(0).at(0).value<History::SearchSource>();
    QCOMPARE(QFileInfo(day.path).fileName(), QStringLiteral("syslog_4_3_24.txt"));
    // The signal carries a zero-based index, so the row shown as "3:" gives 2.
    QCOMPARE(chosen.at(0).at(1).value<History::LineNumber>().index(), 2);
    // The line arrives without its CR LF ending.
    QCOMPARE(chosen.at(0).at(2).toByteArray(), QByteArray("04.03.2024 10:00:02 drop src=203.0.113.5 DPT=23"));
    const auto list = chosen.at(1).at(0).value<History::SearchSource>();
    QCOMPARE(list.kind, History::SearchSource::Kind::TodaysList);
    // Today's only match is its first line, index 0.
    QCOMPARE(chosen.at(1).at(1).value<History::LineNumber>().index(), 0);
}

void TestSearchWindow::exportsTheLinesFound()
{
    // "DPT=2" matches only DPT=22 and DPT=23 on 4 March, not DPT=80 or DPT=443. The export
    // receives both lines in file order and without line endings.
    QVERIFY(search(QStringLiteral("DPT=2")));
    m_window->findChild<QAction *>(QStringLiteral("Export1"))->trigger();
    QCOMPARE(m_exported, QList<QByteArray>({"04.03.2024 10:00:00 DROP SRC=203.0.113.5 DPT=22",
                                            "04.03.2024 10:00:02 drop src=203.0.113.5 DPT=23"}));
}

QTEST_MAIN(TestSearchWindow)
#include "tst_searchwindow.moc"
