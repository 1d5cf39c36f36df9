// The log list: the line store, the text shown for stored bytes, and the view
// (item index, selection commands, pop-up menu press, hint, row geometry).
#include "app/displaytext.h"
#include "app/loglistmodel.h"
#include "app/loglistview.h"
#include "common/error.h"

#include <QHelpEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

using App::LogListModel;
using App::LogListView;
using App::RowRange;

// Each step selects the rows first to last with a command, as a mouse drag,
// a Ctrl or Shift click or the program would; "Clear Selected" must then
// remove exactly what Qt's selection model holds.
struct SelectionStep
{
    int first;
    int last;
    // Passed unchanged to QItemSelectionModel::select for the range.
    QItemSelectionModel::SelectionFlags command;
};

// Registers the list types so they can be test-data columns.
Q_DECLARE_METATYPE(QList<RowRange>)
Q_DECLARE_METATYPE(QList<SelectionStep>)

namespace {

// Row n holds "line n", so expected contents can be rebuilt from row numbers alone.
QByteArray numbered(int row)
{
    return "line " + QByteArray::number(row);
}

// Reads back through line() rather than the display role, so the raw bytes are compared.
QList<QByteArray> allLines(const LogListModel &model)
{
    QList<QByteArray> lines;
    for (int row = 0; row < model.lineCount(); ++row)
        lines.append(model.line(row));
    return lines;
}

void fill(LogListView &view, int count)
{
    for (int row = 0; row < count; ++row)
        view.appendLine(numbered(row));
}

// Selected indexes come in no guaranteed order; sorting lets them be compared with ascending
// lists.
QList<int> selectedRows(const LogListView &view)
{
    QList<int> rows;
    for (const QModelIndex &index : view.selectionModel()->selectedIndexes())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Adds one row to the selection without moving the current index, unlike a click.
void select(LogListView &view, int row)
{
    const QModelIndex index = view.model()->index(row, 0);
    view.selectionModel()->select(index, QItemSelectionModel::Select);
}

// NoUpdate moves the current row only and leaves the selection untouched.
void setFocusRow(LogListView &view, int row)
{
    view.selectionModel()->setCurrentIndex(view.model()->index(row, 0), QItemSelectionModel::NoUpdate);
}

} // namespace

class TestLogList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storesLinesAsTheyCame_data();
    void storesLinesAsTheyCame();
    void clearRemovesEverything();
    void removeRanges_data();
    void removeRanges();
    void removalCompactsAcrossBlocks();
    void displayText_data();
    void displayText();
    void itemIndexIsMinusOneWithoutFocus();
    void lineAtOutsideTheListFails();
    void clearSelected_data();
    void clearSelected();
    void clearSelectedFollowsSelectionCommands_data();
    void clearSelectedFollowsSelectionCommands();
    void clearAllKeepsTheHint();
    void rightPressOpensMenuOnly();
    void userSelectionIsReported();
    void hintIsTheTooltip();
    void rowsAreSixteenPixelsHigh();
    void horizontalExtentLimitsScrolling();
    void selectedRowUsesHighlightColours();
};

// Both ways of appending must store the same bytes; only the number of rowsInserted signals
// differs.
void TestLogList::storesLinesAsTheyCame_data()
{
    QTest::addColumn<bool>("together");
    QTest::newRow("one by one") << false;
    QTest::newRow("all at once") << true;
}

void TestLogList::storesLinesAsTheyCame()
{
    QFETCH(bool, together);
    // The store must keep these byte for byte: an empty line, an embedded NUL, invalid UTF-8, and
    // one of 3 << 20 = 3145728 bytes.
    const QList<QByteArray> lines = {"first",
                                     "",
                                     QByteArray("nul\0byte", 8),
                                     "caf\xe9 \xff\xfe",
                                     QByteArray(3 << 20, 'x'),
                                     "after the long one"};
    LogListModel model;
    // A line already present makes the batch start at row 1.
    model.appendLine("before");
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    if (together) {
        model.appendLines(lines);
        // One rowsInserted covers the whole batch; its first and last rows are 1 and 6 for six
        // lines after "before".
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][1].toInt(), 1);
        QCOMPARE(inserted[0][2].toInt(), int(lines.size()));
    } else {
        for (const QByteArray &line : lines)
            model.appendLine(line);
        QCOMPARE(inserted.count(), lines.size());
    }
    QCOMPARE(model.lineCount(), lines.size() + 1);
    QCOMPARE(model.rowCount(), int(lines.size()) + 1);
    QCOMPARE(allLines(model), QList<QByteArray>{"before"} + lines);
    // Row 4 is lines[3], the non-UTF-8 bytes, read back raw through LineRole rather than as
    // display text.
    QCOMPARE(model.data(model.index(4), LogListModel::LineRole).toByteArray(), lines.at(3));
}

void TestLogList::clearRemovesEverything()
{
    LogListModel model;
    model.appendLine("a");
    model.appendLine("b");
    // Clearing is a model reset, not a row removal, and the store stays usable afterwards.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.clear();
    QCOMPARE(model.lineCount(), 0);
    QCOMPARE(reset.count(), 1);
    model.appendLine("c");
    QCOMPARE(allLines(model), QList<QByteArray>{"c"});
}

// Ranges are inclusive first-last pairs over six rows; they may be unsorted, overlap or reach past
// either end, and only the covered rows within 0..5 go.
void TestLogList::removeRanges_data()
{
    QTest::addColumn<QList<RowRange>>("ranges");
    QTest::addColumn<QList<int>>("kept");
    QTest::newRow("top and bottom") << QList<RowRange>{{0, 0}, {5, 5}} << QList<int>{1, 2, 3, 4};
    QTest::newRow("none") << QList<RowRange>{} << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("alternating") << QList<RowRange>{{0, 0}, {2, 2}, {4, 4}} << QList<int>{1, 3, 5};
    // Together {3,4}, {1,3} and {4,4} cover rows 1..4, leaving 0 and 5.
    QTest::newRow("unsorted, overlapping") << QList<RowRange>{{3, 4}, {1, 3}, {4, 4}} << QList<int>{0, 5};
    QTest::newRow("everything") << QList<RowRange>{{0, 5}} << QList<int>{};
    // {4,99} is clipped to rows 4..5 and {-3,0} to row 0, leaving 1..3.
    QTest::newRow("beyond the end") << QList<RowRange>{{4, 99}, {-3, 0}} << QList<int>{1, 2, 3};
}

void TestLogList::removeRanges()
{
    QFETCH(QList<RowRange>, ranges);
    QFETCH(QList<int>, kept);
    LogListModel model;
    for (int row = 0; row < 6; ++row)
        model.appendLine(numbered(row));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.removeRanges(ranges);
    QList<QByteArray> expected;
    for (int row : kept)
        expected.append(numbered(row));
    QCOMPARE(allLines(model), expected);
    // A removal that takes nothing emits no reset; any real removal emits exactly one.
    QCOMPARE(reset.count(), kept.size() == 6 ? 0 : 1);
}

// Enough lines to fill several storage blocks, with lines of varying length.
void TestLogList::removalCompactsAcrossBlocks()
{
    LogListModel model;
    QList<QByteArray> expected;
    QList<RowRange> removed;
    // The lines carry suffixes of 0 to 169 bytes, and every third line from row 1 is removed as
    // its own single-row range, 10000 in all.
    for (int row = 0; row < 30000; ++row) {
        const QByteArray line = numbered(row) + QByteArray(row % 170, char('a' + row % 26));
        model.appendLine(line);
        if (row % 3 == 1)
            removed.append({row, row});
        else
            expected.append(line);
    }
    model.removeRanges(removed);
    QCOMPARE(allLines(model), expected);
    // A line appended after compaction must land right after the survivors.
    model.appendLine("appended afterwards");
    expected.append("appended afterwards");
    QCOMPARE(allLines(model), expected);
}

// Ampersands stay literal, control characters become their Control Pictures symbols (U+2400 plus
// the code, U+2421 for DEL), valid UTF-8 is decoded, other bytes are read as Latin-1, and C1
// controls become U+FFFD.
void TestLogList::displayText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ampersand") << QByteArray("Tom & Jerry &x") << QStringLiteral("Tom & Jerry &x");
    QTest::newRow("tab") << QByteArray("a\tb") << QStringLiteral("a\u2409b");
    QTest::newRow("cr lf") << QByteArray("a\r\nb") << QStringLiteral("a\u240D\u240Ab");
    QTest::newRow("nul") << QByteArray("a\0b", 3) << QStringLiteral("a\u2400b");
    QTest::newRow("del") << QByteArray("a\x7f") << QStringLiteral("a\u2421");
    QTest::newRow("valid utf-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac")
                                 << QStringLiteral("caf\u00e9 \u20ac");
    QTest::newRow("invalid utf-8 as latin-1") << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9");
    // C0 AF is an overlong encoding, so it is not accepted as UTF-8 and shows as two Latin-1
    // characters.
    QTest::newRow("overlong utf-8 as latin-1") << QByteArray("\xc0\xaf") << QStringLiteral("\u00c0\u00af");
    QTest::newRow("latin-1 C1 control") << QByteArray("a\x85z\xe9") << QStringLiteral("a\ufffdz\u00e9");
    // The same C1 control reached through valid UTF-8 is replaced too.
    QTest::newRow("utf-8 C1 control") << QByteArray("a\xc2\x85z") << QStringLiteral("a\ufffdz");
}

void TestLogList::displayText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // The free function and the model's display role must agree, while line() still returns the
    // original bytes.
    QCOMPARE(App::displayText(bytes), shown);
    LogListModel model;
    model.appendLine(bytes);
    QCOMPARE(model.data(model.index(0)).toString(), shown);
    QCOMPARE(model.line(0), bytes);
}

// itemIndex is the current row, or -1 while none is current, including right after filling and
// after clearAll.
void TestLogList::itemIndexIsMinusOneWithoutFocus()
{
    LogListView view;
    QCOMPARE(view.itemIndex(), -1);
    fill(view, 3);
    QCOMPARE(view.itemIndex(), -1);
    setFocusRow(view, 2);
    QCOMPARE(view.itemIndex(), 2);
    view.clearAll();
    QCOMPARE(view.itemIndex(), -1);
}

// Rows -1 and 2 lie just outside a two-line list; each must throw Util::Error whose message names
// the row.
void TestLogList::lineAtOutsideTheListFails()
{
    LogListView view;
    fill(view, 2);
    QCOMPARE(view.lineAt(1), numbered(1));
    for (int row : {-1, 2}) {
        try {
            view.lineAt(row);
            QFAIL("no error");
        } catch (const Util::Error &error) {
            QCOMPARE(error.message(), QStringLiteral("List index out of bounds (%1)").arg(row));
        }
    }
}

// Six lines; focused is the current row before clearing (-1 for none), and focusedAfter is the
// expected current row afterwards.
void TestLogList::clearSelected_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("focused");
    QTest::addColumn<QList<int>>("kept");
    QTest::addColumn<int>("focusedAfter");
    // Row 3 is focused and row 0 is removed above it, so it moves up one, to 2.
    QTest::newRow("top and bottom") << QList<int>{0, 5} << 3 << QList<int>{1, 2, 3, 4} << 2;
    QTest::newRow("none selected") << QList<int>{} << 2 << QList<int>{0, 1, 2, 3, 4, 5} << 2;
    QTest::newRow("focused line kept") << QList<int>{1, 2, 4} << 3 << QList<int>{0, 3, 5} << 1;
    // When the focused row is removed, focus goes to the row that moves into its place: row 4
    // becomes row 2.
    QTest::newRow("focused line removed") << QList<int>{2, 3} << 2 << QList<int>{0, 1, 4, 5} << 2;
    // Removing the focused last row moves focus to the new last row, 3.
    QTest::newRow("focused last line removed") << QList<int>{4, 5} << 5 << QList<int>{0, 1, 2, 3} << 3;
    QTest::newRow("no focus") << QList<int>{0} << -1 << QList<int>{1, 2, 3, 4, 5} << -1;
    // Emptying the list leaves no current row.
    QTest::newRow("everything") << QList<int>{0, 1, 2, 3, 4, 5} << 0 << QList<int>{} << -1;
}

void TestLogList::clearSelected()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, focused);
    QFETCH(QList<int>, kept);
    QFETCH(int, focusedAfter);
    LogListView view;
    fill(view, 6);
    for (int row : selected)
        select(view, row);
    if (focused >= 0)
        setFocusRow(view, focused);
    view.clearSelectedLines();
    QList<QByteArray> expected;
    for (int row : kept)
        expected.append(numbered(row));
    QCOMPARE(allLines(*view.logModel()), expected);
    QCOMPARE(view.itemIndex(), focusedAfter);
    // The selection is emptied along with the lines.
    QVERIFY(selectedRows(view).isEmpty());
}

// Seven lines; the commands are applied in order, and the removed column lists what Qt then
// reports as selected, which Clear Selected must remove. Row 6 is never selected.
void TestLogList::clearSelectedFollowsSelectionCommands_data()
{
    using Flag = QItemSelectionModel::SelectionFlag;
    QTest::addColumn<QList<SelectionStep>>("steps");
    QTest::addColumn<QList<int>>("removed");
    QTest::newRow("select, deselect a part")
        << QList<SelectionStep>{{0, 5, Flag::Select}, {2, 3, Flag::Deselect}} << QList<int>{0, 1, 4, 5};
    // Toggling 2..5 over 0..3 unselects 2 and 3 and selects 4 and 5.
    QTest::newRow("toggle") << QList<SelectionStep>{{0, 3, Flag::Select}, {2, 5, Flag::Toggle}}
                            << QList<int>{0, 1, 4, 5};
    // With Current, each range replaces the previous Current range, so a drag that shrinks back
    // leaves only 1..2.
    QTest::newRow("drag out and back") << QList<SelectionStep>{{1, 1, Flag::ClearAndSelect},
                                                               {1, 4, Flag::Select | Flag::Current},
                                                               {1, 2, Flag::Select | Flag::Current}}
                                       << QList<int>{1, 2};
    // Toggle keeps the drag's 0..2 and flips 1..4, giving 0, 3 and 4.
    QTest::newRow("drag then toggle")
        << QList<SelectionStep>{{0, 2, Flag::Select | Flag::Current}, {1, 4, Flag::Toggle}}
        << QList<int>{0, 3, 4};
    // Deselecting ranges flagged Current also replace each other, so 1..3 ends up removed from
    // 0..5.
    QTest::newRow("deselecting drag") << QList<SelectionStep>{{0, 5, Flag::Select},
                                                              {1, 1, Flag::Deselect},
                                                              {1, 2, Flag::Deselect | Flag::Current},
                                                              {1, 3, Flag::Deselect | Flag::Current}}
                                      << QList<int>{0, 4, 5};
    QTest::newRow("clear and select")
        << QList<SelectionStep>{{0, 2, Flag::Select}, {4, 4, Flag::ClearAndSelect}} << QList<int>{4};
    // Clear leaves nothing selected, whatever range comes with it.
    QTest::newRow("clear") << QList<SelectionStep>{{0, 2, Flag::Select}, {0, 0, Flag::Clear}} << QList<int>{};
}

void TestLogList::clearSelectedFollowsSelectionCommands()
{
    QFETCH(QList<SelectionStep>, steps);
    QFETCH(QList<int>, removed);
    LogListView view;
    fill(view, 7);
    for (const SelectionStep &step : steps) {
        const QItemSelection rows(view.model()->index(step.first, 0), view.model()->index(step.last, 0));
        view.selectionModel()->select(rows, step.command);
    }
    // The selection model is checked first, so a failure shows whether Qt's selection or the
    // removal differs.
    QCOMPARE(selectedRows(view), removed);
    QList<QByteArray> expected;
    for (int row = 0; row < 7; ++row) {
        if (!removed.contains(row))
            expected.append(numbered(row));
    }
    view.clearSelectedLines();
    QCOMPARE(allLines(*view.logModel()), expected);
}

void TestLogList::clearAllKeepsTheHint()
{
    LogListView view;
    fill(view, 3);
    view.setHint("line 1");
    view.clearAll();
    QCOMPARE(view.lineCount(), 0);
    QCOMPARE(view.hint(), QByteArray("line 1"));
}

// A right press asks for the pop-up at the press's global position and leaves the selection, the
// current row and the user-selection signal alone, even after the release.
void TestLogList::rightPressOpensMenuOnly()
{
    LogListView view;
    view.resize(300, 120);
    fill(view, 4);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    select(view, 0);
    setFocusRow(view, 1);
    QSignalSpy popup(&view, &LogListView::popupRequested);
    QSignalSpy byUser(&view, &LogListView::selectionChangedByUser);

    const QPoint at = view.visualRect(view.model()->index(2, 0)).center();
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, at);
    QCOMPARE(popup.count(), 1);
    QCOMPARE(popup.at(0).at(0).toPoint(), view.viewport()->mapToGlobal(at));
    QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, at);
    QCOMPARE(selectedRows(view), QList<int>{0});
    QCOMPARE(view.itemIndex(), 1);
    QCOMPARE(byUser.count(), 0);
}

// Mouse clicks and Shift+Down count as user changes; the programmatic select and setCurrentIndex
// at the end must not emit selectionChangedByUser.
void TestLogList::userSelectionIsReported()
{
    LogListView view;
    view.resize(300, 120);
    fill(view, 4);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy byUser(&view, &LogListView::selectionChangedByUser);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.visualRect(view.model()->index(2, 0)).center());
    QCOMPARE(byUser.count(), 1);
    QCOMPARE(view.itemIndex(), 2);
    QCOMPARE(selectedRows(view), QList<int>{2});

    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(byUser.count(), 2);
    QCOMPARE(view.itemIndex(), 3);
    QCOMPARE(selectedRows(view), (QList<int>{2, 3}));

    select(view, 0);
    setFocusRow(view, 0);
    QCOMPARE(byUser.count(), 2);
}

// Without a hint no tooltip shows; with one, the hint appears escaped, so its markup reads as
// text.
void TestLogList::hintIsTheTooltip()
{
    LogListView view;
    view.resize(300, 120);
    fill(view, 2);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QPoint at(20, 5);
    auto askForTooltip = [&] {
        QHelpEvent event(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &event);
    };

    askForTooltip();
    QVERIFY(!QToolTip::isVisible());

    view.setHint("SRC=10.0.0.1 <b>bold</b> & more");
    askForTooltip();
    // QTRY polls, so the tooltip may appear after the event returns.
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains(QStringLiteral("SRC=10.0.0.1 &lt;b&gt;bold&lt;/b&gt; &amp; more")));
    // Hidden so it does not carry over into later tests.
    QToolTip::hideText();
}

// Rows are 16 pixels high from the viewport top; y = row*16 + 15 still hits that row.
void TestLogList::rowsAreSixteenPixelsHigh()
{
    LogListView view;
    view.resize(300, 120);
    fill(view, 50);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int row : {0, 1, 7}) {
        const QRect rect = view.visualRect(view.model()->index(row, 0));
        QCOMPARE(rect.height(), 16);
        QCOMPARE(rect.top(), row * 16);
        QCOMPARE(view.indexAt(QPoint(5, row * 16 + 15)).row(), row);
    }
    view.verticalScrollBar()->setValue(40);
    // Scrolling is by pixels: a value of 40 moves row 3 from 48 to 8.
    QCOMPARE(view.visualRect(view.model()->index(3, 0)).top(), 3 * 16 - 40);
    // The range is the full height, 50 × 16 = 800, less the visible height.
    QCOMPARE(view.verticalScrollBar()->maximum(), 50 * 16 - view.viewport()->height());
}

// A 3000-character line does not widen the scroll range by itself; only setHorizontalExtent sets
// the scrollable width, and rows take that width.
void TestLogList::horizontalExtentLimitsScrolling()
{
    LogListView view;
    view.resize(300, 120);
    view.appendLine(QByteArray(3000, 'w'));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.horizontalScrollBar()->maximum(), 0);

    view.setHorizontalExtent(1500);
    QCOMPARE(view.horizontalExtent(), 1500);
    QTRY_COMPARE(view.horizontalScrollBar()->maximum(), 1500 - view.viewport()->width());
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    const QRect row = view.visualRect(view.model()->index(0, 0));
    QCOMPARE(row.width(), 1500);
    // Scrolled fully right, the 1500-wide row ends at the viewport's last pixel.
    QCOMPARE(row.right(), view.viewport()->width() - 1);
}

// Row 0 is unselected and row 1 selected; a pixel in the middle of each, at y 8 and 24, must show
// the base and the highlight colour.
void TestLogList::selectedRowUsesHighlightColours()
{
    LogListView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(200, 0, 0));
    view.setPalette(palette);
    view.resize(300, 120);
    view.appendLine("");
    view.appendLine("");
    select(view, 1);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.viewport()->grab().toImage();
    QCOMPARE(image.pixelColor(100, 8), QColor(Qt::white));
    QCOMPARE(image.pixelColor(100, 16 + 8), QColor(200, 0, 0));
}

// Creates the application object that the widget tests need.
QTEST_MAIN(TestLogList)
#include "tst_loglist.moc"
