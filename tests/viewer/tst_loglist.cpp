// The log list: the line store and its memory budget, the text shown for
// stored bytes, and the view (item index, selection commands, pop-up menu
// press, hint, row geometry).
#include "common/displaytext.h"
#include "common/error.h"
#include "matching/linematcher.h"
#include "viewer/linefiltermodel.h"
#include "viewer/linetone.h"
#include "viewer/loglistmodel.h"
#include "viewer/loglistview.h"

#include <QHelpEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>
#include <algorithm>
#include <random>

using Matching::LineMatcher;
using Viewer::LineTone;
using Viewer::LogListModel;
using Viewer::LogListView;
using Viewer::RowRange;

// Each step selects the rows first to last with a command, as a mouse drag,
// a Ctrl or Shift click or the program would; "Clear Selected" must then
// remove exactly what Qt's selection model holds.
struct SelectionStep
{
    // The first and last row of the range, both included.
    int first;
    int last;
    // The command given to the selection model for that range.
    QItemSelectionModel::SelectionFlags command;
};

// Lets QFETCH carry these types through the data tables.
Q_DECLARE_METATYPE(QList<RowRange>)
Q_DECLARE_METATYPE(QList<SelectionStep>)
Q_DECLARE_METATYPE(Viewer::LineTone)

namespace {

QByteArray numbered(int row)
{
    // Gives each row distinct text, so lines in the wrong order or in the wrong place show up in
    // the comparison.
    return "line " + QByteArray::number(row);
}

QList<QByteArray> allLines(const LogListModel &model)
{
    // Reads the stored bytes through line(), not the display text.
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

QList<int> selectedRows(const LogListView &view)
{
    QList<int> rows;
    for (const QModelIndex &index : view.selectionModel()->selectedIndexes())
        rows.append(index.row());
    // Sorted, because selectedIndexes gives no set order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void select(LogListView &view, int row)
{
    const QModelIndex index = view.model()->index(row, 0);
    // Adds the row to the selection without moving the current index.
    view.selectionModel()->select(index, QItemSelectionModel::Select);
}

void setFocusRow(LogListView &view, int row)
{
    // NoUpdate moves only the current index, the focused line, and leaves the selection as it is.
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
    void highlightedIsWhatClearSelectedRemoves_data();
    void highlightedIsWhatClearSelectedRemoves();
    void clearAllKeepsTheHint();
    void rightPressFocusesThePointedLine_data();
    void rightPressFocusesThePointedLine();
    void userSelectionIsReported();
    void hintIsTheTooltip();
    void rowsAreSixteenPixelsHigh();
    void horizontalExtentLimitsScrolling();
    void selectedRowUsesHighlightColours();
    void lineTone_data();
    void lineTone();
    void linesAreDrawnInTheirTone();
    void tonesReadOnEveryBase_data();
    void tonesReadOnEveryBase();
    void lineMatcher_data();
    void lineMatcher();
    void regularExpressionOnStoredBytes_data();
    void regularExpressionOnStoredBytes();
    void filterFollowsTheStore();
    void oldestLinesLeaveBeyondTheBudget_data();
    void oldestLinesLeaveBeyondTheBudget();
    void linesInViewStayWhenTheOldestLeave();
    void lowerBudgetTakesEffectAtOnce();
};

void TestLogList::storesLinesAsTheyCame_data()
{
    QTest::addColumn<bool>("together");
    QTest::newRow("one by one") << false;
    QTest::newRow("all at once") << true;
}

void TestLogList::storesLinesAsTheyCame()
{
    QFETCH(bool, together);
    // An empty line, an embedded NUL (its length given, or the literal would end at the NUL),
    // bytes that are not valid UTF-8 and a 3 MiB line must all come back unchanged.
    const QList<QByteArray> lines = {"first",
                                     "",
                                     QByteArray("nul\0byte", 8),
                                     "caf\xe9 \xff\xfe",
                                     QByteArray(3 << 20, 'x'),
                                     "after the long one"};
    LogListModel model;
    model.appendLine("before");
    // Connected after "before", so only the lines under test are counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    if (together) {
        model.appendLines(lines);
        QCOMPARE(inserted.count(), 1);
        // One signal covers the whole batch: rows 1 to 6, after "before" at row 0.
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
    // Row 4 holds lines.at(3) because "before" takes row 0. LineRole gives the raw bytes.
    QCOMPARE(model.data(model.index(4), LogListModel::LineRole).toByteArray(), lines.at(3));
}

void TestLogList::clearRemovesEverything()
{
    LogListModel model;
    model.appendLine("a");
    model.appendLine("b");
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // One modelReset for the whole clear, and the store takes new lines afterwards.
    model.clear();
    QCOMPARE(model.lineCount(), 0);
    QCOMPARE(reset.count(), 1);
    model.appendLine("c");
    QCOMPARE(allLines(model), QList<QByteArray>{"c"});
}

void TestLogList::removeRanges_data()
{
    QTest::addColumn<QList<RowRange>>("ranges");
    QTest::addColumn<QList<int>>("kept");
    QTest::newRow("top and bottom") << QList<RowRange>{{0, 0}, {5, 5}} << QList<int>{1, 2, 3, 4};
    QTest::newRow("none") << QList<RowRange>{} << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("alternating") << QList<RowRange>{{0, 0}, {2, 2}, {4, 4}} << QList<int>{1, 3, 5};
    // Ranges may come in any order and overlap. Together these cover rows 1 to 4, leaving 0 and 5.
    QTest::newRow("unsorted, overlapping") << QList<RowRange>{{3, 4}, {1, 3}, {4, 4}} << QList<int>{0, 5};
    QTest::newRow("everything") << QList<RowRange>{{0, 5}} << QList<int>{};
    // Ranges are clipped to the list: {4, 99} removes 4 and 5, and {-3, 0} removes 0.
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
    // No reset when nothing is removed, and a single reset however many ranges there are.
    QCOMPARE(reset.count(), kept.size() == 6 ? 0 : 1);
}

// Enough lines to fill several storage blocks, with lines of varying length.
void TestLogList::removalCompactsAcrossBlocks()
{
    LogListModel model;
    QList<QByteArray> expected;
    QList<RowRange> removed;
    for (int row = 0; row < 30000; ++row) {
        // Lengths vary from 6 to 180 bytes, so the block boundaries fall in different places.
        const QByteArray line = numbered(row) + QByteArray(row % 170, char('a' + row % 26));
        model.appendLine(line);
        // Every third line goes, 10000 in all, spread over every block.
        if (row % 3 == 1)
            removed.append({row, row});
        else
            expected.append(line);
    }
    model.removeRanges(removed);
    QCOMPARE(allLines(model), expected);
    // An append after the compaction must land after the last line kept.
    model.appendLine("appended afterwards");
    expected.append("appended afterwards");
    QCOMPARE(allLines(model), expected);
}

void TestLogList::displayText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    // An ampersand is kept as it is: nothing reads it as a mnemonic or markup.
    QTest::newRow("ampersand") << QByteArray("Tom & Jerry &x") << QStringLiteral("Tom & Jerry &x");
    QTest::newRow("tab") << QByteArray("a\tb") << QStringLiteral("a\u2409b");
    // CR and LF are shown as two symbols, not as a line break.
    QTest::newRow("cr lf") << QByteArray("a\r\nb") << QStringLiteral("a\u240D\u240Ab");
    QTest::newRow("nul") << QByteArray("a\0b", 3) << QStringLiteral("a\u2400b");
    QTest::newRow("del") << QByteArray("a\x7f") << QStringLiteral("a\u2421");
    QTest::newRow("valid utf-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac")
                                 << QStringLiteral("caf\u00e9 \u20ac");
    QTest::newRow("invalid utf-8 as latin-1") << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9");
    // An overlong encoding counts as invalid UTF-8, so the line is read as Latin-1.
    QTest::newRow("overlong utf-8 as latin-1") << QByteArray("\xc0\xaf") << QStringLiteral("\u00c0\u00af");
    // In Latin-1, the C1 control 0x85 is shown as U+FFFD while é stays.
    QTest::newRow("latin-1 C1 control") << QByteArray("a\x85z\xe9") << QStringLiteral("a\ufffdz\u00e9");
    // A C1 control encoded in UTF-8 is replaced in the same way.
    QTest::newRow("utf-8 C1 control") << QByteArray("a\xc2\x85z") << QStringLiteral("a\ufffdz");
}

void TestLogList::displayText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(Util::displayText(bytes), shown);
    LogListModel model;
    model.appendLine(bytes);
    QCOMPARE(model.data(model.index(0)).toString(), shown);
    // The display text changes, but the stored bytes come back as they went in.
    QCOMPARE(model.line(0), bytes);
}

void TestLogList::itemIndexIsMinusOneWithoutFocus()
{
    LogListView view;
    QCOMPARE(view.itemIndex(), -1);
    fill(view, 3);
    // Appending lines does not set a current index, so the result stays -1.
    QCOMPARE(view.itemIndex(), -1);
    setFocusRow(view, 2);
    QCOMPARE(view.itemIndex(), 2);
    view.clearAll();
    QCOMPARE(view.itemIndex(), -1);
}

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
            // The message carries the index that was asked for.
            QCOMPARE(error.message(), QStringLiteral("List index out of bounds (%1)").arg(row));
        }
    }
}

void TestLogList::clearSelected_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("focused");
    QTest::addColumn<QList<int>>("kept");
    QTest::addColumn<int>("focusedAfter");
    QTest::newRow("top and bottom") << QList<int>{0, 5} << 3 << QList<int>{1, 2, 3, 4} << 2;
    QTest::newRow("none selected") << QList<int>{} << 2 << QList<int>{0, 1, 2, 3, 4, 5} << 2;
    QTest::newRow("focused line kept") << QList<int>{1, 2, 4} << 3 << QList<int>{0, 3, 5} << 1;
    // When the focused line goes, the next line kept (4) takes its row, 2.
    QTest::newRow("focused line removed") << QList<int>{2, 3} << 2 << QList<int>{0, 1, 4, 5} << 2;
    // With no line after it, the focus goes to the last line left, row 3.
    QTest::newRow("focused last line removed") << QList<int>{4, 5} << 5 << QList<int>{0, 1, 2, 3} << 3;
    QTest::newRow("no focus") << QList<int>{0} << -1 << QList<int>{1, 2, 3, 4, 5} << -1;
    // When every line goes, nothing is left to focus, so the index is -1.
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
    // Nothing selected survives the removal.
    QVERIFY(selectedRows(view).isEmpty());
}

void TestLogList::clearSelectedFollowsSelectionCommands_data()
{
    using Flag = QItemSelectionModel::SelectionFlag;
    QTest::addColumn<QList<SelectionStep>>("steps");
    QTest::addColumn<QList<int>>("removed");
    QTest::newRow("select, deselect a part")
        << QList<SelectionStep>{{0, 5, Flag::Select}, {2, 3, Flag::Deselect}} << QList<int>{0, 1, 4, 5};
    QTest::newRow("toggle") << QList<SelectionStep>{{0, 3, Flag::Select}, {2, 5, Flag::Toggle}}
                            << QList<int>{0, 1, 4, 5};
    // The Current flag replaces the range of the previous Current command instead of adding to it.
    // Dragging out to row 4 and back to 2 therefore leaves rows 1 and 2.
    QTest::newRow("drag out and back") << QList<SelectionStep>{{1, 1, Flag::ClearAndSelect},
                                                               {1, 4, Flag::Select | Flag::Current},
                                                               {1, 2, Flag::Select | Flag::Current}}
                                       << QList<int>{1, 2};
    // Toggling rows 1 to 4 over a selection of 0 to 2 leaves 0, 3 and 4.
    QTest::newRow("drag then toggle")
        << QList<SelectionStep>{{0, 2, Flag::Select | Flag::Current}, {1, 4, Flag::Toggle}}
        << QList<int>{0, 3, 4};
    // The same rule for a deselecting drag: only rows 1 to 3 end up cleared.
    QTest::newRow("deselecting drag") << QList<SelectionStep>{{0, 5, Flag::Select},
                                                              {1, 1, Flag::Deselect},
                                                              {1, 2, Flag::Deselect | Flag::Current},
                                                              {1, 3, Flag::Deselect | Flag::Current}}
                                      << QList<int>{0, 4, 5};
    QTest::newRow("clear and select")
        << QList<SelectionStep>{{0, 2, Flag::Select}, {4, 4, Flag::ClearAndSelect}} << QList<int>{4};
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
    // First confirms Qt's own answer, then that clearSelectedLines removes exactly those rows.
    QCOMPARE(selectedRows(view), removed);
    QList<QByteArray> expected;
    for (int row = 0; row < 7; ++row) {
        if (!removed.contains(row))
            expected.append(numbered(row));
    }
    view.clearSelectedLines();
    QCOMPARE(allLines(*view.logModel()), expected);
}

void TestLogList::highlightedIsWhatClearSelectedRemoves_data()
{
    QTest::addColumn<quint32>("seed");
    // Forty fixed seeds, so a failing sequence can be run again.
    for (quint32 seed = 1; seed <= 40; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Random mouse and keyboard input, with lines arriving in between (also in the
// middle of a drag or a Shift selection). After every step the rows drawn with
// the highlight are exactly Qt's selection, a Ctrl-click toggles the row it hits
// and nothing else, and at the end "Clear Selected" removes exactly the
// highlighted lines.
void TestLogList::highlightedIsWhatClearSelectedRemoves()
{
    QFETCH(quint32, seed);
    // A highlight unlike the white base, so a single pixel tells whether a row is drawn selected.
    const QColor highlight(200, 0, 0);
    LogListView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, highlight);
    view.setPalette(palette);
    // Thirty rows of 16 pixels. Appends stop at 28 lines, so every row stays on screen and can be
    // sampled without scrolling.
    view.resize(300, 30 * 16);
    fill(view, 6);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const auto highlightedRows = [&] {
        const QImage image = view.viewport()->grab().toImage();
        QList<int> rows;
        for (int row = 0; row < view.lineCount(); ++row) {
            // Samples each row at its vertical middle, 8 pixels into its 16.
            if (image.pixelColor(250, row * 16 + 8) == highlight)
                rows.append(row);
        }
        return rows;
    };
    const auto rowCentre = [&](int row) {
        return view.visualRect(view.model()->index(row, 0)).center();
    };
    const auto sendMouse = [&](QEvent::Type type, int row, Qt::MouseButtons buttons,
                               Qt::KeyboardModifiers modifiers) {
        const QPoint at = rowCentre(row);
        // Presses and releases name the left button as the one changing. A move names none and
        // passes the held buttons in buttons.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(view.viewport(), &event);
    };

    std::mt19937 random(seed);
    const auto pick = [&random](int count) {
        return int(random() % quint32(count));
    };
    const QList<Qt::KeyboardModifiers> clickModifiers = {Qt::NoModifier, Qt::ControlModifier,
                                                         Qt::ShiftModifier};
    const QList<int> keys = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_Space};
    bool buttonDown = false;
    Qt::KeyboardModifiers dragModifiers;
    QString steps;
    for (int step = 0; step < 60; ++step) {
        const int row = pick(view.lineCount());
        const QList<int> before = highlightedRows();
        // While the button is held, no new press is chosen. Only append, move and release remain.
        switch (pick(buttonDown ? 3 : 4)) {
        case 0:
            // The cap of 28 lines keeps every row inside the 30-row view.
            if (view.lineCount() < 28) {
                view.appendLine(numbered(view.lineCount()));
                steps += QStringLiteral(" append");
            }
            break;
        case 1:
            if (buttonDown) {
                sendMouse(QEvent::MouseMove, row, Qt::LeftButton, dragModifiers);
                steps += QStringLiteral(" drag-to-%1").arg(row);
            } else {
                const Qt::KeyboardModifiers modifiers = clickModifiers[pick(3)];
                sendMouse(QEvent::MouseButtonPress, row, Qt::LeftButton, modifiers);
                sendMouse(QEvent::MouseButtonRelease, row, Qt::NoButton, modifiers);
                // steps records every action, so a failure message shows the whole sequence.
                steps += QStringLiteral(" click-%1-mod%2").arg(row).arg(modifiers.toInt());
                if (modifiers == Qt::ControlModifier) {
                    // Expected result of a Ctrl-click: the highlighted rows from before, with the
                    // clicked row added or taken away.
                    QList<int> toggled = before;
                    if (!toggled.removeOne(row))
                        toggled.append(row);
                    std::sort(toggled.begin(), toggled.end());
                    QVERIFY2(std::ranges::equal(highlightedRows(), toggled), qPrintable(steps));
                }
            }
            break;
        case 2:
            if (buttonDown) {
                sendMouse(QEvent::MouseButtonRelease, row, Qt::NoButton, dragModifiers);
                buttonDown = false;
                steps += QStringLiteral(" release-%1").arg(row);
            } else {
                const int key = keys[pick(int(keys.size()))];
                const Qt::KeyboardModifiers modifiers =
                    key == Qt::Key_Space ? Qt::ControlModifier : clickModifiers[pick(3)];
                QTest::keyClick(&view, Qt::Key(key), modifiers);
                steps += QStringLiteral(" key-%1-mod%2").arg(key).arg(modifiers.toInt());
            }
            break;
        case 3:
            // Drags start only without a modifier or with Ctrl, the first two entries.
            dragModifiers = clickModifiers[pick(2)];
            sendMouse(QEvent::MouseButtonPress, row, Qt::LeftButton, dragModifiers);
            buttonDown = true;
            steps += QStringLiteral(" press-%1-mod%2").arg(row).arg(dragModifiers.toInt());
            break;
        }
        // Compared element-wise: Qt 6.4's QList == hands memcmp a null pointer for an empty list.
        QVERIFY2(std::ranges::equal(highlightedRows(), selectedRows(view)), qPrintable(steps));
    }
    // Ends an open drag before the final check, so the selection is complete.
    if (buttonDown)
        sendMouse(QEvent::MouseButtonRelease, 0, Qt::NoButton, dragModifiers);

    const QList<int> highlighted = highlightedRows();
    QList<QByteArray> expected;
    for (int row = 0; row < view.lineCount(); ++row) {
        if (!highlighted.contains(row))
            expected.append(view.lineAt(row));
    }
    view.clearSelectedLines();
    // Lines that were highlighted must be gone, and all others kept in order.
    QVERIFY2(allLines(*view.logModel()) == expected, qPrintable(steps));
}

void TestLogList::clearAllKeepsTheHint()
{
    LogListView view;
    fill(view, 3);
    view.setHint("line 1");
    view.clearAll();
    QCOMPARE(view.lineCount(), 0);
    // clearAll empties the list but keeps the hint.
    QCOMPARE(view.hint(), QByteArray("line 1"));
}

void TestLogList::rightPressFocusesThePointedLine_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("pointed");
    QTest::addColumn<QList<int>>("selectedAfter");
    QTest::addColumn<int>("focusedAfter");
    // A press outside the selection selects and focuses the row it points at.
    QTest::newRow("outside the selection") << QList<int>{0} << 2 << QList<int>{2} << 2;
    QTest::newRow("nothing selected") << QList<int>{} << 3 << QList<int>{3} << 3;
    // A press inside the selection keeps the selection and only moves the focus.
    QTest::newRow("inside the selection") << QList<int>{1, 2, 3} << 2 << QList<int>{1, 2, 3} << 2;
    // A press below the last line changes nothing, and the focus stays at row 0.
    QTest::newRow("below the lines") << QList<int>{1} << -1 << QList<int>{1} << 0;
}

void TestLogList::rightPressFocusesThePointedLine()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, pointed);
    QFETCH(QList<int>, selectedAfter);
    QFETCH(int, focusedAfter);
    LogListView view;
    view.resize(300, 120);
    fill(view, 4);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int row : selected)
        select(view, row);
    setFocusRow(view, 0);
    QSignalSpy popup(&view, &LogListView::popupRequested);
    QSignalSpy byUser(&view, &LogListView::selectionChangedByUser);

    // Four rows of 16 pixels end at y 64, so y 100 lies below the lines.
    const QPoint at =
        pointed < 0 ? QPoint(5, 100) : view.visualRect(view.model()->index(pointed, 0)).center();
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, at);
    // The pop-up request fires on the press, carrying the global position of the pointer.
    QCOMPARE(popup.count(), 1);
    QCOMPARE(popup.at(0).at(0).toPoint(), view.viewport()->mapToGlobal(at));
    QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, at);
    QCOMPARE(selectedRows(view), selectedAfter);
    QCOMPARE(view.itemIndex(), focusedAfter);
    // The user signal fires once whenever the press moved the focus, and not at all when nothing
    // changed.
    QCOMPARE(byUser.count(), focusedAfter == 0 ? 0 : 1);
}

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
    // Changes made by the program do not emit selectionChangedByUser.
    QCOMPARE(byUser.count(), 2);
}

void TestLogList::hintIsTheTooltip()
{
    LogListView view;
    view.resize(300, 120);
    view.appendLine("SRC=10.0.0.9 <i>whole line</i> " + QByteArray(400, 'x') + " DPT=443");
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto askForTooltip = [&](const QPoint &at) {
        QHelpEvent event(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &event);
    };
    // The single line takes pixels 0 to 15, so y 60 lies below it.
    const QPoint belowTheLines(20, 60);

    askForTooltip(belowTheLines);
    QVERIFY(!QToolTip::isVisible());

    view.setHint("SRC=10.0.0.1 <b>bold</b> & more");
    askForTooltip(belowTheLines);
    QTRY_VERIFY(QToolTip::isVisible());
    // The hint is shown as plain text: its markup and ampersand arrive escaped.
    QVERIFY(QToolTip::text().contains(QStringLiteral("SRC=10.0.0.1 &lt;b&gt;bold&lt;/b&gt; &amp; more")));

    // Over a line: the whole line, however long.
    askForTooltip(QPoint(20, 5));
    QTRY_VERIFY(QToolTip::text().contains(QStringLiteral("&lt;i&gt;whole line&lt;/i&gt; ")));
    // The tooltip holds the end of the line, past the 400 x's.
    QVERIFY(QToolTip::text().contains(QStringLiteral("x DPT=443")));
    QToolTip::hideText();
}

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
        // The 16th pixel row, at offset 15, still belongs to its row.
        QCOMPARE(view.indexAt(QPoint(5, row * 16 + 15)).row(), row);
    }
    view.verticalScrollBar()->setValue(40);
    // The scroll bar counts pixels, not rows: a value of 40 moves every row up by 40 pixels.
    QCOMPARE(view.visualRect(view.model()->index(3, 0)).top(), 3 * 16 - 40);
    QCOMPARE(view.verticalScrollBar()->maximum(), 50 * 16 - view.viewport()->height());
}

void TestLogList::horizontalExtentLimitsScrolling()
{
    LogListView view;
    view.resize(300, 120);
    view.appendLine("short");
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.horizontalScrollBar()->maximum(), 0);

    view.setHorizontalExtent(1500);
    QCOMPARE(view.horizontalExtent(), 1500);
    // The extent is the scrollable width, so the range is the extent minus the viewport's width.
    QTRY_COMPARE(view.horizontalScrollBar()->maximum(), 1500 - view.viewport()->width());

    // A longer line widens the extent to its end once drawn; the extent never
    // falls below the least width.
    const QByteArray longLine = "SRC=1.2.3.4 " + QByteArray(400, 'w') + " DPT=8080";
    view.appendLine(longLine);
    // The expected extent is the line's drawn width plus 4 pixels.
    const int width = QFontMetrics(view.font()).horizontalAdvance(Util::displayText(longLine)) + 4;
    QVERIFY(width > 1500);
    QTRY_COMPARE(view.horizontalExtent(), width);
    QTRY_COMPARE(view.horizontalScrollBar()->maximum(), width - view.viewport()->width());
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    const QRect row = view.visualRect(view.model()->index(1, 0));
    QCOMPARE(row.width(), width);
    // Scrolled fully right, the row's right edge sits on the viewport's last pixel.
    QCOMPARE(row.right(), view.viewport()->width() - 1);

    view.clearAll();
    // clearAll drops the widening made by the long line, back to the least width set, 1500.
    QCOMPARE(view.horizontalExtent(), 1500);
}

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
    // The unselected row shows the base, while the selected one is filled with the highlight.
    QCOMPARE(image.pixelColor(100, 16 + 8), QColor(200, 0, 0));
}

void TestLogList::lineTone_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<LineTone>("tone");
    const QByteArray stamp = "Tue 05.03.2024 14:05:09 : 192.168.1.1 >>";
    QTest::newRow("emergency") << stamp + "Kernel.Emergency<<<0>panic" << LineTone::Severe;
    // A priority of 9 is alert in the user facility: severity is the priority modulo 8.
    QTest::newRow("alert") << stamp + "User.Alert<<<9>x" << LineTone::Severe;
    QTest::newRow("critical") << stamp + "Local.Critical<<<130>x" << LineTone::Severe;
    QTest::newRow("error") << stamp + "SYSDAEMON.Error<<<27>x" << LineTone::Error;
    QTest::newRow("warning") << stamp + "Kernel.Warning<<<4>x" << LineTone::Warning;
    QTest::newRow("notice") << stamp + "User.Notice<<<13>x" << LineTone::Plain;
    QTest::newRow("info") << stamp + "User.Info<<<14>x" << LineTone::Plain;
    QTest::newRow("debug") << stamp + "User.Debug<<<15>x" << LineTone::Debug;
    // The tone comes from the priority number, not from the label text. Priority 34 has severity
    // 2, critical, which gives Severe, and 38 has severity 6, info, which gives Plain.
    QTest::newRow("security, priority critical") << stamp + "SECURITY1<<<34>su: failed" << LineTone::Severe;
    QTest::newRow("security, priority info") << stamp + "SECURITY1<<<38>su: ok" << LineTone::Plain;
    // A DROP in the message marks the line Dropped, even at warning level.
    QTest::newRow("drop at warning") << stamp + "Kernel.Warning<<<4>DROP IN=ppp0" << LineTone::Dropped;
    QTest::newRow("port scan") << stamp + "User.Notice<<<13>[PORT_SCAN] from" << LineTone::Dropped;
    // At error level, the Error tone wins over the drop marker.
    QTest::newRow("reject at error stays error") << stamp + "Kernel.Error<<<3>REJECT" << LineTone::Error;
    // DROP before the label is in the host, not the message, so the line stays Plain.
    QTest::newRow("DROP in the host name only")
        << QByteArray("Tue : DROP >>User.Info<<<14>x") << LineTone::Plain;
    QTest::newRow("not a log line") << QByteArray("DROP") << LineTone::Plain;
    // An out-of-range priority gives Plain.
    QTest::newRow("label beyond 23, bad priority") << stamp + "<<<9999>x" << LineTone::Plain;
}

void TestLogList::lineTone()
{
    QFETCH(QByteArray, line);
    QFETCH(LineTone, tone);
    QCOMPARE(Viewer::lineTone(line), tone);
}

// Drawn in the tone's colour with colours on, in the text colour with them off
// or when selected, on light and dark palettes alike.
void TestLogList::linesAreDrawnInTheirTone()
{
    for (const bool dark : {false, true}) {
        LogListView view;
        QPalette palette = view.palette();
        palette.setColor(QPalette::Base, dark ? Qt::black : Qt::white);
        palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
        view.setPalette(palette);
        view.resize(400, 60);
        view.appendLine("x : h >>Kernel.Warning<<<4>" + QByteArray(30, '#'));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QColor amber = Viewer::toneColour(LineTone::Warning, palette);
        // The warning colour must differ from the text colour, or the checks below could not tell
        // them apart.
        QVERIFY(amber != palette.color(QPalette::Text));
        const auto drawnIn = [&view](const QColor &colour) {
            const QImage image = view.viewport()->grab().toImage();
            for (int x = 0; x < image.width(); ++x) {
                // Only the first row's 16 pixel lines are searched.
                for (int y = 0; y < 16; ++y) {
                    if (image.pixelColor(x, y) == colour)
                        return true;
                }
            }
            return false;
        };
        QVERIFY(drawnIn(amber));
        view.setColoursEnabled(false);
        // With colours off, no amber is drawn, and the line appears in the text colour instead.
        QVERIFY(!drawnIn(amber));
        QVERIFY(drawnIn(palette.color(QPalette::Text)));
    }
}

void TestLogList::tonesReadOnEveryBase_data()
{
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("warm light") << QColor(0xfffbe6) << QColor(0x202020);
    QTest::newRow("Fusion dark") << QColor(0x2a2a2a) << QColor(Qt::white);
    QTest::newRow("Breeze dark") << QColor(0x1b1e20) << QColor(0xfcfcfc);
    QTest::newRow("Adwaita dark") << QColor(0x2d2d2d) << QColor(0xeeeeec);
    QTest::newRow("grey blue") << QColor(0x3c3f41) << QColor(0xbbbbbb);
    QTest::newRow("mid grey") << QColor(0x808080) << QColor(Qt::black);
    QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
}

// Every tone reads on the base colour of a dark or light desktop palette
// (WCAG's contrast of 4.5 to 1) and stays a tone of its own, apart from the
// text colour.
void TestLogList::tonesReadOnEveryBase()
{
    QFETCH(QColor, base);
    QFETCH(QColor, text);
    QPalette palette;
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    for (const LineTone tone :
         {LineTone::Severe, LineTone::Error, LineTone::Warning, LineTone::Debug, LineTone::Dropped}) {
        const QColor colour = Viewer::toneColour(tone, palette);
        const double contrast = Viewer::contrastRatio(colour, base);
        // readableContrast is the least ratio allowed, and the failure message gives the tone,
        // both colours and the ratio.
        QVERIFY2(contrast >= Viewer::readableContrast,
                 qPrintable(QStringLiteral("tone %1: %2 on %3, contrast %4")
                                .arg(int(tone))
                                .arg(colour.name(), base.name())
                                .arg(contrast)));
        QVERIFY(colour != text);
    }
    // Plain lines use the text colour unchanged.
    QCOMPARE(Viewer::toneColour(LineTone::Plain, palette), text);
    // Black on white is the largest ratio the scale gives.
    QCOMPARE(Viewer::contrastRatio(Qt::black, Qt::white), 21.0);
}

void TestLogList::lineMatcher_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regularExpression");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<int>("spans"); // in the shown text
    // An empty search matches every line and highlights nothing.
    QTest::newRow("empty matches all") << "" << false << false << QByteArray("x") << true << 0;
    // "drop" in any case matches both DROP and Drop, two spans.
    QTest::newRow("any case") << "drop" << false << false << QByteArray("DROP a Drop") << true << 2;
    QTest::newRow("case") << "drop" << false << true << QByteArray("DROP a Drop") << false << 0;
    // A UTF-8 line is decoded before the case-blind comparison.
    QTest::newRow("utf-8 line, any case")
        << QStringLiteral("CAF\u00c9") << false << false << QByteArray("caf\xc3\xa9 !") << true << 1;
    QTest::newRow("latin-1 line") << QStringLiteral("caf\u00e9") << false << true << QByteArray("caf\xe9")
                                  << true << 1;
    // Letters are not folded by accent: é does not match e.
    QTest::newRow("non-ASCII text, ASCII line")
        << QStringLiteral("\u00e9") << false << false << QByteArray("e") << false << 0;
    // The search text is compared with the shown text, where the tab appears as its symbol.
    QTest::newRow("control shown as a symbol")
        << QStringLiteral("a\u2409b") << false << false << QByteArray("a\tb") << true << 1;
    QTest::newRow("regular expression")
        << "DPT=\\d+$" << true << false << QByteArray("SPT=1 DPT=443") << true << 1;
    QTest::newRow("regular expression, case") << "dpt" << true << true << QByteArray("DPT=1") << false << 0;
    // A pattern that does not compile matches nothing.
    QTest::newRow("does not compile") << "(" << true << false << QByteArray("(") << false << 0;
    // A byte outside printable ASCII anywhere in a long line (the test runs in
    // words of eight bytes, then on the rest) sends the line through its shown text.
    const std::pair<char, char16_t> oddBytes[] = {{'\x1f', 0x241f}, {'\x7f', 0x2421}, {'\x80', 0xfffd}};
    for (const auto &[odd, shown] : oddBytes) {
        // 0 is the first byte, 31/32 and 63/64 sit on either side of a 32-byte boundary, and 64
        // and 69 fall in the six bytes left after the last whole eight-byte word.
        for (const int at : {0, 31, 32, 63, 64, 69}) {
            QByteArray line(70, ' ');
            line[at] = odd;
            QTest::addRow("byte %02x at %d", unsigned(uchar(odd)), at)
                << QString(QChar(shown)) << false << true << line << true << 1;
        }
    }
    // Space and tilde are the lowest and highest printable ASCII bytes, so this line stays on the
    // byte path, and " ~" must still match at its end.
    QTest::newRow("printable bytes at both ends")
        << QStringLiteral(" ~") << false << true << QByteArray(69, ' ') + '~' << true << 1;
}

void TestLogList::lineMatcher()
{
    QFETCH(QString, text);
    QFETCH(bool, regularExpression);
    QFETCH(bool, matchCase);
    QFETCH(QByteArray, line);
    QFETCH(bool, matches);
    QFETCH(int, spans);
    const LineMatcher matcher(text, regularExpression, matchCase);
    // In these rows only the regular expression "(" fails to compile.
    QCOMPARE(matcher.isValid(), !(regularExpression && text == QLatin1String("(")));
    QCOMPARE(matcher.matches(line), matches);
    // Spans are found in the shown text, the text the view draws.
    QCOMPARE(matcher.spansIn(Util::displayText(line)).size(), spans);
}

// Printable ASCII lines are matched as stored bytes, other lines through their
// shown text; either way the answer must be QRegularExpression's on the shown
// text, which also finds the highlighted spans.
void TestLogList::regularExpressionOnStoredBytes_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("matches");
    const QByteArray drop("DROP IN=ppp0 SRC=203.0.113.9 DPT=443 LEN=40");
    QTest::newRow("any case") << "dpt=(22|443)\\b" << false << drop << true << true;
    QTest::newRow("case") << "dpt=(22|443)\\b" << true << drop << true << false;
    // 44 is followed by 3, so there is no word boundary there.
    QTest::newRow("\\b inside a number") << "DPT=44\\b" << true << drop << true << false;
    QTest::newRow("\\b at the end") << "LEN=40\\b" << true << drop << true << true;
    // The underscore counts as a word character.
    QTest::newRow("\\w takes the underscore") << "^\\w+$" << true << QByteArray("PORT_SCAN") << true << true;
    QTest::newRow("\\w stops at a dot") << "^\\w+$" << true << QByteArray("203.0") << true << false;
    QTest::newRow("\\W") << "IN\\W" << true << drop << true << true;
    QTest::newRow("non-ASCII pattern, ASCII line")
        << QStringLiteral("caf\u00e9") << false << QByteArray("CAFE") << true << false;
    QTest::newRow("Kelvin sign, any case, ASCII line") // its lower case is the letter k
        << QStringLiteral("\u212a") << false << QByteArray("kernel") << true << true;
    QTest::newRow("Kelvin sign, case, ASCII line")
        << QStringLiteral("\u212a") << true << QByteArray("kernel") << true << false;
    QTest::newRow("non-ASCII pattern, latin-1 line")
        << QStringLiteral("caf\u00e9") << false << QByteArray("CAF\xc9") << true << true;
    // é counts as a word character whether the line is Latin-1 or UTF-8.
    QTest::newRow("\\w, latin-1 line") << "^\\w+$" << true << QByteArray("caf\xe9") << true << true;
    QTest::newRow("\\w, utf-8 line") << "^\\w+$" << true << QByteArray("caf\xc3\xa9") << true << true;
    // An empty match still counts as a match.
    QTest::newRow("empty match") << "x*" << true << drop << true << true;
    QTest::newRow("empty line") << "^$" << true << QByteArray() << true << true;
    QTest::newRow("empty line, nothing else") << "^$" << true << QByteArray("a") << true << false;
    QTest::newRow("does not compile") << "DPT=(22" << false << drop << false << false;
    // A quantifier whose bounds are in the wrong order does not compile.
    QTest::newRow("numbers out of order") << "a{2,1}" << false << QByteArray("aa") << false << false;
    // A lone surrogate makes the pattern invalid.
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) << false << QByteArray("?") << false << false;
    // Deep backtracking exhausts PCRE2's default JIT stack; the answer
    // must still be QRegularExpression's, which grows its stack.
    QTest::newRow("deep backtracking") << "^(a|b)*c" << true << QByteArray(2000, 'a') + 'c' << true << true;
}

void TestLogList::regularExpressionOnStoredBytes()
{
    QFETCH(QString, pattern);
    QFETCH(bool, matchCase);
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(bool, matches);
    // Unicode properties let \w and \b count non-ASCII letters. Without matchCase, case is
    // ignored.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!matchCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression reference(pattern, options);
    const QString shown = Util::displayText(line);
    QCOMPARE(reference.isValid(), valid);
    if (valid)
        QCOMPARE(reference.match(shown).hasMatch(), matches);

    const LineMatcher matcher(pattern, true, matchCase);
    QCOMPARE(matcher.isValid(), valid);
    QCOMPARE(matcher.errorString().isEmpty(), valid);
    // Matching the stored bytes must give the same answer as the reference does on the shown text.
    QCOMPARE(matcher.matches(line), matches);
    // Copies have their own scratch space and answer alike.
    LineMatcher copy(matcher);
    LineMatcher assigned;
    assigned = copy;
    QCOMPARE(copy.matches(line), matches);
    QCOMPARE(assigned.matches(line), matches);
    // The original still answers after its copies have been used.
    QCOMPARE(matcher.matches(line), matches);
}

// Appended lines are tested as they come; a removal in the store filters anew.
void TestLogList::filterFollowsTheStore()
{
    LogListModel lines;
    Viewer::LineFilterModel filter(&lines);
    QSignalSpy inserted(&filter, &QAbstractItemModel::rowsInserted);
    for (int row = 0; row < 10; ++row)
        lines.appendLine(numbered(row));
    QCOMPARE(filter.rowCount(), 10);
    QCOMPARE(inserted.count(), 10);

    // The second argument false shows the lines that match, here the odd ones: 1, 3, 5, 7 and 9.
    filter.setFilter(LineMatcher(QStringLiteral("[13579]$"), true, false), false);
    QCOMPARE(filter.rowCount(), 5);
    QCOMPARE(filter.sourceRow(2), 5);
    QCOMPARE(filter.rowOfSource(5), 2);
    QCOMPARE(filter.rowOfSource(4), -1);
    inserted.clear();
    lines.appendLine(numbered(10));
    QCOMPARE(inserted.count(), 0);
    lines.appendLine(numbered(11));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(filter.index(5, 0).data(LogListModel::LineRole).toByteArray(), numbered(11));

    // With true the filter shows the lines that do not match: 0, 2, 4, 6, 8 and 10.
    filter.setFilter(LineMatcher(QStringLiteral("[13579]$"), true, false), true);
    QCOMPARE(filter.rowCount(), 6);
    lines.removeRanges({{0, 3}});
    QCOMPARE(filter.rowCount(), 4); // 4, 6, 8, 10
    QCOMPARE(filter.index(0, 0).data(LogListModel::LineRole).toByteArray(), numbered(4));

    // An empty matcher shows every line.
    filter.setFilter(LineMatcher(), false);
    QCOMPARE(filter.rowCount(), lines.lineCount());
}

namespace {

// Log lines as the window composes them, about 200 bytes, numbered.
QByteArray dropLine(int number)
{
    return "Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<<4>Oct 12 14:05:09 router kernel: DROP "
           "IN=ppp0 OUT= SRC=203.0.113.5 DST=198.51.100.7 LEN=40 PROTO=TCP SPT=4444 DPT=3389 #" +
           QByteArray::number(number);
}

int numberOf(const QByteArray &line)
{
    // The number is whatever follows the last '#'.
    return line.mid(line.lastIndexOf('#') + 1).toInt();
}

// Appends lines numbered on from the last, in batches as the window does.
void appendDropLines(LogListModel &model, int count, int batch)
{
    // Numbering goes on from the newest line held, so the order checks still hold after the oldest
    // lines have left.
    int next = model.lineCount() == 0 ? 0 : numberOf(model.line(model.lineCount() - 1)) + 1;
    // Only whole batches are appended, so count is rounded up to a multiple of batch.
    for (int done = 0; done < count; done += batch) {
        QList<QByteArray> lines;
        // A batch of one goes through appendLine, and larger ones through appendLines, so both
        // paths are tested.
        for (int i = 0; i < batch; ++i)
            lines.append(dropLine(next++));
        if (batch == 1)
            model.appendLine(lines.first());
        else
            model.appendLines(lines);
    }
}

// Each remaining line follows the one before it, up to the newest.
void verifyNewestInOrder(const LogListModel &model, int newest)
{
    QVERIFY(model.lineCount() > 0);
    const int first = numberOf(model.line(0));
    // Numbers must rise by one from the oldest line left. A gap or a repeat would mean lines were
    // lost or duplicated.
    for (int row = 0; row < model.lineCount(); ++row)
        QCOMPARE(numberOf(model.line(row)), first + row);
    QCOMPARE(numberOf(model.line(model.lineCount() - 1)), newest);
}

} // namespace

void TestLogList::oldestLinesLeaveBeyondTheBudget_data()
{
    QTest::addColumn<int>("batch");
    QTest::newRow("one by one") << 1;
    QTest::newRow("in batches") << 64;
}

// A budget of 4 MiB and 16 MiB of lines: the oldest leave in a few large
// steps, each one removal of the first rows, the newest stay in order, and the
// store never holds more than the budget once an append returns.
void TestLogList::oldestLinesLeaveBeyondTheBudget()
{
    QFETCH(int, batch);
    // 4 MiB.
    constexpr qint64 budget = qint64(4) << 20;
    LogListModel model;
    model.setMemoryBudget(budget);
    QSignalSpy dropped(&model, &LogListModel::oldestLinesDropped);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // About 16 MiB of lines in total, four times the budget.
    const int total = 16 * (1 << 20) / int(dropLine(0).size());
    int appended = 0;
    while (appended < total) {
        appendDropLines(model, batch, batch);
        appended += batch;
        // Checked after every append: the store never exceeds the budget once a call returns.
        QVERIFY2(model.memoryInUse() <= budget, qPrintable(QString::number(model.memoryInUse())));
    }
    verifyNewestInOrder(model, appended - 1);
    // More than half the budget stays in use, so each step drops only part of the store.
    QVERIFY(model.memoryInUse() > budget / 2);

    QVERIFY(dropped.count() >= 3);
    QVERIFY(dropped.count() <= 16); // whole blocks, not line by line
    QCOMPARE(removed.count(), dropped.count());
    int droppedLines = 0;
    for (int step = 0; step < dropped.count(); ++step) {
        // Every removal starts at row 0. Its last row plus one equals the count that
        // oldestLinesDropped reports.
        QCOMPARE(removed[step][1].toInt(), 0);
        QCOMPARE(removed[step][2].toInt() + 1, dropped[step][0].toInt());
        droppedLines += dropped[step][0].toInt();
    }
    // Every line appended has either been dropped or is still stored.
    QCOMPARE(droppedLines + model.lineCount(), appended);

    // No budget: nothing leaves any more.
    model.setMemoryBudget(0);
    dropped.clear();
    appendDropLines(model, 20000, 100);
    QCOMPARE(dropped.count(), 0);
}

// The oldest lines leave while the user reads further down with a filter on:
// the lines on screen, the selection and the focused line stay as they were,
// and the filter shows what it would show of the lines left.
void TestLogList::linesInViewStayWhenTheOldestLeave()
{
    LogListView view;
    view.resize(600, 20 * 16);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    LogListModel &model = *view.logModel();
    appendDropLines(model, 12000, 100); // about 2.4 MiB
    view.setLineFilter(LineMatcher(QStringLiteral("[02468]$"), true, false), false);
    QCOMPARE(view.shownCount(), 6000);

    // Reading the even lines around line 9000: paused there, one of them selected.
    const int focusedRow = 4500;
    view.selectionModel()->setCurrentIndex(view.model()->index(focusedRow, 0),
                                           QItemSelectionModel::ClearAndSelect);
    view.scrollTo(view.model()->index(focusedRow, 0), QAbstractItemView::PositionAtTop);
    const QByteArray focusedLine = view.lineAt(focusedRow);
    const QByteArray topLine = view.lineAt(view.indexAt(QPoint(5, 1)).row());
    QCOMPARE(topLine, focusedLine);

    QSignalSpy dropped(&model, &LogListModel::oldestLinesDropped);
    // The 3 MiB budget is below what the store reports in use, so one drop happens at once, before
    // any new line arrives.
    model.setMemoryBudget(qint64(3) << 20);
    QCOMPARE(dropped.count(), 1);
    appendDropLines(model, 300, 100);
    QVERIFY(numberOf(model.line(0)) > 0);

    QCOMPARE(view.lineAt(view.itemIndex()), focusedLine);
    QCOMPARE(view.selectedLines(), QList<QByteArray>{focusedLine});
    QCOMPARE(view.lineAt(view.indexAt(QPoint(5, 1)).row()), topLine);
    QList<QByteArray> expected;
    for (int row = 0; row < model.lineCount(); ++row) {
        if (numberOf(model.line(row)) % 2 == 0)
            expected.append(model.line(row));
    }
    QCOMPARE(view.shownCount(), int(expected.size()));
    for (int row = 0; row < view.shownCount(); ++row)
        QCOMPARE(view.lineAt(row), expected.at(row));
    // The scroll range shrinks to the rows still shown.
    QTRY_COMPARE(view.verticalScrollBar()->maximum(), view.shownCount() * 16 - view.viewport()->height());

    // The focused line leaves too: the oldest line left takes the focus.
    model.setMemoryBudget(qint64(1) << 20);
    QCOMPARE(view.itemIndex(), 0);
    QVERIFY(view.selectedLines().isEmpty());
}

void TestLogList::lowerBudgetTakesEffectAtOnce()
{
    LogListModel model;
    // 30000 lines in batches of 1000.
    appendDropLines(model, 30000, 1000); // about 6 MiB
    const qint64 held = model.memoryInUse();
    QVERIFY(held > (qint64(5) << 20));
    // Memory in use is 6 MiB for the stored bytes plus bytesPerLine for each line.
    QCOMPARE(held, qint64(6) * (1 << 20) + qint64(model.lineCount()) * Viewer::LineStore::bytesPerLine);
    QSignalSpy dropped(&model, &LogListModel::oldestLinesDropped);
    model.setMemoryBudget(qint64(3) << 20);
    QCOMPARE(dropped.count(), 1);
    // One drop leaves at least 3 << 17 bytes, 384 KiB or an eighth of the budget, free below the
    // budget, rather than just enough.
    QVERIFY(model.memoryInUse() <= (qint64(3) << 20) - (qint64(3) << 17));
    verifyNewestInOrder(model, 29999);
    // A budget smaller than one block keeps the lines of the block being filled.
    model.setMemoryBudget(1000);
    QVERIFY(model.lineCount() > 0);
    // Whatever stays is still the newest lines, in order.
    verifyNewestInOrder(model, 29999);
}

QTEST_MAIN(TestLogList)
#include "tst_loglist.moc"
