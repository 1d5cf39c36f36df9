#pragma once

#include "matching/linematcher.h"
#include "viewer/loglistmodel.h"

#include <QAbstractItemView>
#include <QByteArray>
#include <QSet>
#include <QTimer>
#include <vector>

// The log list ListBox1: a list of log lines with extended selection, rows of
// 16 pixels and a settable horizontal scroll width. It owns its model and its
// delegate.
//
// All rows have the same height, so every position is plain arithmetic on the
// row number: appending, scrolling and painting cost the same at a million
// lines as at ten, and the view keeps no layout data per line. (QListView lays
// all rows out again after each insertion, which grows with the length of the
// list.) Its selection model also keeps one bit per line, so that painting and
// "Clear Selected" need not search Qt's list of selected ranges.
//
// A filter (the find bar) may hide lines: rows, the item index and the
// selection then count the lines shown, while lineCount(), logModel() and
// "Clear all" concern every line.
//
// Left and Right scroll the lines sideways; F3 (findNext()) and a new filter
// bring the focused line's match into view sideways as well.
//
// The item index is the focused (current) row. A right mouse press on a line
// outside the selection selects and focuses that line, inside the selection it
// focuses the line and keeps the selection; then it asks for the pop-up menu.
// The tooltip shows the whole line under the mouse; away from the lines it
// shows the hint, an empty hint none. selectionChangedByUser() reports a
// change of selection or focus made with the mouse or the keyboard, never one
// made by the program.
//
// When the oldest lines leave the list (its memory budget), the lines in view
// stay where they are on screen, and the selection and the item index stay on
// their lines; an item index on a line that left moves to the oldest line left.
namespace Viewer {

class LineFilterModel;
class LogLineDelegate;

class LogListView : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit LogListView(QWidget *parent = nullptr);

    LogListModel *logModel() const;

    void appendLine(QByteArrayView line);
    void appendLines(const QList<QByteArray> &lines);
    // Every line, shown or hidden by the filter.
    int lineCount() const;
    // The lines the filter lets through.
    int shownCount() const;
    // The line at shown `row`; a row that does not exist (the item index -1
    // among them) fails with "List index out of bounds (<row>)".
    QByteArray lineAt(int row) const;
    // The selected lines in list order.
    QList<QByteArray> selectedLines() const;
    // Puts the selected lines on the clipboard, one per line.
    void copySelectedLines() const;
    // The focused row, or -1 when no line holds the focus.
    int itemIndex() const;

    // "Clear all": removes every line; the hint stays.
    void clearAll();
    // "Clear Selected": removes every selected line; the others keep their
    // order, and the focused line keeps the focus unless it was removed.
    void clearSelectedLines();

    // Shows only the lines `matcher` matches (or, with `hideMatching`, the
    // others), highlights what it finds and keeps the focused line focused
    // when it stays shown; an empty matcher shows every line.
    void setLineFilter(const Matching::LineMatcher &matcher, bool hideMatching);
    // Focuses and selects the next (or previous) shown line the filter's
    // matcher matches, from the focused line on, wrapping around, and brings
    // the match into view, sideways too; false when there is none.
    bool findNext(bool backwards);

    // Lines drawn in the colours of their severity, or all in the text colour.
    void setColoursEnabled(bool enabled);
    bool coloursEnabled() const;
    // Lines shown message first (see LogListModel::setCompact()).
    void setCompact(bool compact);
    bool isCompact() const;
    // The compact view's lines led by a label (see LogListModel::setCompactLabel()).
    void setCompactLabel(LogListModel::LineLabel label);

    // A note under a line's tooltip (its source's country and network),
    // asked only when the tooltip shows; an empty function or text for none.
    using LineNote = std::function<QString(QByteArrayView line)>;
    void setHintNote(LineNote note);

    // The least width in pixels up to which a long line can be scrolled into
    // view; the extent grows beyond it to the widest line drawn so far.
    void setHorizontalExtent(int pixels);
    int horizontalExtent() const;

    void setHint(const QByteArray &hint);
    QByteArray hint() const;

    QModelIndex indexAt(const QPoint &point) const override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void keyboardSearch(const QString &search) override;

Q_SIGNALS:
    void selectionChangedByUser();
    void popupRequested(const QPoint &globalPosition);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The menu opens under the focused line, or at the top without one.
    void popupAtFocusedLine();
    template <typename Handler> void asUserInput(Handler &&handler);
    int rowAt(int y) const;
    int rowWidth() const;
    QRect rowRect(int row) const;
    void showHint(const QPoint &globalPosition);
    void updateExtent();
    void measureLine(int row);
    void showMatchSideways(int row);
    void layOutSoon();
    void linesRemoved();
    QList<RowRange> selectedRanges() const;
    QList<RowRange> sourceRanges(const QList<RowRange> &shownRanges) const;
    std::vector<bool> selectedAmong(int first, int last) const;

    LogListModel *m_model;
    LineFilterModel *m_filter;
    Matching::LineMatcher m_matcher;
    LogLineDelegate *m_delegate;
    QByteArray m_hint;
    LineNote m_hintNote;
    int m_horizontalExtent = 0;
    int m_minimumExtent = 0;
    int m_widestLine = 0;
    QSet<int> m_measuredLines;  // the store's rows measured since the last reset
    int m_removedAboveView = 0; // rows leaving above the first row in view
    int m_userInputDepth = 0;
    bool m_changedByUser = false;
    bool m_geometriesPending = false;
    QTimer m_geometryTimer;
};

} // namespace Viewer
