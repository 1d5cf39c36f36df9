#include "viewer/loglistview.h"

#include "common/displaytext.h"
#include "common/error.h"
#include "viewer/lineclipboard.h"
#include "viewer/linefiltermodel.h"
#include "viewer/loglinedelegate.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <limits>

namespace Viewer {

namespace {

constexpr int rowHeight = LogLineDelegate::rowHeight;

// Where the line at `row` stands once `removed` (normalized) is gone. A removed
// line hands the focus on to the next line kept after it, or else to the last
// line kept, as Qt does when the current row is removed; -1 if nothing is left.
int rowAfterRemoval(int row, const QList<RowRange> &removed, int rowCount)
{
    if (row < 0)
        return -1;
    int removedBefore = 0;
    int removedTotal = 0;
    for (const RowRange &range : removed) {
        const int size = range.last - range.first + 1;
        removedTotal += size;
        if (range.last < row)
            removedBefore += size;
        else if (range.first <= row)
            removedBefore += row - range.first;
    }
    const int remaining = rowCount - removedTotal;
    return remaining == 0 ? -1 : std::min(row - removedBefore, remaining - 1);
}

int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

LogListView::LogListView(QWidget *parent)
    : QAbstractItemView(parent), m_model(new LogListModel(this)),
      m_filter(new LineFilterModel(m_model, this)), m_delegate(new LogLineDelegate(this))
{
    m_geometryTimer.setSingleShot(true);
    m_geometryTimer.setInterval(50);
    connect(&m_geometryTimer, &QTimer::timeout, this, [this] {
        if (m_geometriesPending)
            updateGeometries();
    });
    setModel(m_filter);
    // Rows are numbered anew after a reset: the widest line is measured again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_measuredLines.clear();
        m_widestLine = 0;
        updateExtent();
    });
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &LogListView::linesRemoved);
    // A new filter changes the rows shown: the scroll range follows before
    // anything scrolls to a row.
    connect(m_filter, &QAbstractItemModel::modelReset, this, &LogListView::layOutSoon);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
}

LogListModel *LogListView::logModel() const
{
    return m_model;
}

void LogListView::appendLine(QByteArrayView line)
{
    m_model->appendLine(line);
}

void LogListView::appendLines(const QList<QByteArray> &lines)
{
    m_model->appendLines(lines);
}

int LogListView::lineCount() const
{
    return m_model->lineCount();
}

int LogListView::shownCount() const
{
    return m_filter->rowCount();
}

QByteArray LogListView::lineAt(int row) const
{
    if (row < 0 || row >= shownCount())
        throw Util::Error(QStringLiteral("List index out of bounds (%1)").arg(row));
    return m_model->line(m_filter->sourceRow(row));
}

QList<QByteArray> LogListView::selectedLines() const
{
    QList<QByteArray> lines;
    for (const RowRange &range : selectedRanges()) {
        for (int row = range.first; row <= range.last; ++row)
            lines.append(lineAt(row));
    }
    return lines;
}

void LogListView::copySelectedLines() const
{
    copyLinesToClipboard(selectedLines());
}

int LogListView::itemIndex() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void LogListView::clearAll()
{
    m_model->clear();
}

void LogListView::clearSelectedLines()
{
    const QList<RowRange> removed = selectedRanges();
    if (removed.isEmpty())
        return;
    // The lines shown stay shown and the hidden ones hidden, so the focus is
    // worked out among the rows shown.
    const int focusRow = rowAfterRemoval(itemIndex(), removed, shownCount());
    // One reset for the whole removal: announcing each removed range to the
    // selection model costs far more when many ranges are selected.
    m_model->removeRanges(sourceRanges(removed));
    if (focusRow >= 0)
        selectionModel()->setCurrentIndex(m_filter->index(focusRow, 0), QItemSelectionModel::NoUpdate);
}

// The selected rows as sorted ranges, from the selection model's own record.
QList<RowRange> LogListView::selectedRanges() const
{
    QList<RowRange> ranges;
    const QItemSelection selection = selectionModel()->selection();
    ranges.reserve(selection.size());
    for (const QItemSelectionRange &range : selection)
        ranges.append(RowRange{range.top(), range.bottom()});
    return normalizedRanges(std::move(ranges), shownCount());
}

// The store's rows of shown rows: without a filter the same ranges, with one
// each shown row on its own (adjacent rows merge again in the store).
QList<RowRange> LogListView::sourceRanges(const QList<RowRange> &shownRanges) const
{
    if (!m_filter->isFiltering())
        return shownRanges;
    QList<RowRange> ranges;
    for (const RowRange &range : shownRanges) {
        for (int row = range.first; row <= range.last; ++row) {
            const int sourceRow = m_filter->sourceRow(row);
            if (!ranges.isEmpty() && ranges.last().last + 1 == sourceRow)
                ranges.last().last = sourceRow;
            else
                ranges.append(RowRange{sourceRow, sourceRow});
        }
    }
    return ranges;
}

// Whether each row from first to last is selected: one pass over the selected
// ranges for a whole viewport, where asking row by row would pass over them
// once per row.
std::vector<bool> LogListView::selectedAmong(int first, int last) const
{
    std::vector<bool> selected(size_t(std::max(last - first + 1, 0)), false);
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int row = std::max(range.top(), first); row <= std::min(range.bottom(), last); ++row)
            selected[size_t(row - first)] = true;
    }
    return selected;
}

void LogListView::setLineFilter(const Matching::LineMatcher &matcher, bool hideMatching)
{
    const QModelIndex focused = currentIndex();
    const int focusedLine = focused.isValid() ? m_filter->sourceRow(focused.row()) : -1;
    m_matcher = matcher;
    m_delegate->setHighlight(matcher);
    m_filter->setFilter(matcher, hideMatching);
    const int row = focusedLine < 0 ? -1 : m_filter->rowOfSource(focusedLine);
    if (row >= 0) {
        const QModelIndex index = m_filter->index(row, 0);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index, PositionAtCenter);
        showMatchSideways(row);
    }
    viewport()->update();
}

bool LogListView::findNext(bool backwards)
{
    const int count = shownCount();
    if (count == 0 || m_matcher.isEmpty())
        return false;
    const int start = itemIndex();
    const int step = backwards ? -1 : 1;
    int row = start < 0 ? (backwards ? count - 1 : 0) : start + step;
    for (int tried = 0; tried < count; ++tried, row += step) {
        row = (row + count) % count;
        if (m_matcher.matches(m_model->lineView(m_filter->sourceRow(row)))) {
            const QModelIndex index = m_filter->index(row, 0);
            asUserInput(
                [&] { selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect); });
            scrollTo(index, PositionAtCenter);
            showMatchSideways(row);
            return true;
        }
    }
    return false;
}

void LogListView::setColoursEnabled(bool enabled)
{
    m_delegate->setColoursEnabled(enabled);
    viewport()->update();
}

bool LogListView::coloursEnabled() const
{
    return m_delegate->coloursEnabled();
}

// The lines change width: they are measured again as they are drawn.
void LogListView::setCompact(bool compact)
{
    if (compact == m_model->isCompact())
        return;
    m_model->setCompact(compact);
    m_measuredLines.clear();
    m_widestLine = 0;
    updateExtent();
    viewport()->update();
}

bool LogListView::isCompact() const
{
    return m_model->isCompact();
}

void LogListView::setCompactLabel(LogListModel::LineLabel label)
{
    m_model->setCompactLabel(std::move(label));
    m_measuredLines.clear();
    m_widestLine = 0;
    updateExtent();
    viewport()->update();
}

void LogListView::setHintNote(LineNote note)
{
    m_hintNote = std::move(note);
}

// The first match in the shown text of `row` scrolls into view sideways, a
// third of the way in, when it is not in view already. The line is measured
// first, so the scroll range reaches it.
void LogListView::showMatchSideways(int row)
{
    if (m_matcher.isEmpty())
        return;
    const QString text = m_model->shownText(m_filter->sourceRow(row));
    const QList<Matching::TextSpan> spans = m_matcher.spansIn(text);
    if (spans.isEmpty())
        return;
    const QFontMetrics metrics(font());
    const int left = LogLineDelegate::textIndent + metrics.horizontalAdvance(text.left(spans[0].start));
    const int right = left + metrics.horizontalAdvance(text.mid(spans[0].start, spans[0].length));
    m_widestLine = std::max(m_widestLine, LogLineDelegate::textIndent * 2 + metrics.horizontalAdvance(text));
    updateExtent();
    if (m_geometriesPending)
        updateGeometries();
    QScrollBar *scroll = horizontalScrollBar();
    const int width = viewport()->width();
    if (left >= scroll->value() && right <= scroll->value() + width)
        return;
    scroll->setValue(right - left > width * 2 / 3 ? left : left - width / 3);
}

void LogListView::setHorizontalExtent(int pixels)
{
    m_minimumExtent = pixels;
    updateExtent();
}

void LogListView::updateExtent()
{
    const int extent = std::max(m_minimumExtent, m_widestLine);
    if (extent == m_horizontalExtent)
        return;
    m_horizontalExtent = extent;
    updateGeometries();
    viewport()->update();
}

// Measuring a line costs far more than drawing it, and a line never drawn need
// not be scrolled to: each line is measured once, when it is first drawn.
void LogListView::measureLine(int row)
{
    if (m_measuredLines.size() > 100000)
        m_measuredLines.clear();
    const int line = m_filter->sourceRow(row);
    if (m_measuredLines.contains(line))
        return;
    m_measuredLines.insert(line);
    const int width =
        LogLineDelegate::textIndent * 2 + QFontMetrics(font()).horizontalAdvance(m_model->shownText(line));
    if (width > m_widestLine) {
        m_widestLine = width;
        // Not while painting: the scroll bars change with the extent.
        QMetaObject::invokeMethod(this, &LogListView::updateExtent, Qt::QueuedConnection);
    }
}

int LogListView::horizontalExtent() const
{
    return m_horizontalExtent;
}

void LogListView::setHint(const QByteArray &hint)
{
    m_hint = hint;
}

QByteArray LogListView::hint() const
{
    return m_hint;
}

// Rows are as wide as the horizontal extent, and at least as wide as the list.
int LogListView::rowWidth() const
{
    return std::max(m_horizontalExtent, viewport()->width());
}

// The row under the viewport's y coordinate; it may lie outside the list.
int LogListView::rowAt(int y) const
{
    const qint64 contentY = qint64(y) + verticalOffset();
    return contentY < 0 ? -1 : clampToInt(contentY / rowHeight);
}

QRect LogListView::rowRect(int row) const
{
    return QRect(-horizontalOffset(), clampToInt(qint64(row) * rowHeight - verticalOffset()), rowWidth(),
                 rowHeight);
}

QModelIndex LogListView::indexAt(const QPoint &point) const
{
    const int row = rowAt(point.y());
    return row >= 0 && row < shownCount() ? m_filter->index(row, 0) : QModelIndex();
}

QRect LogListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_filter)
        return {};
    return rowRect(index.row());
}

void LogListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != m_filter)
        return;
    if (m_geometriesPending)
        updateGeometries();
    const qint64 top = qint64(index.row()) * rowHeight;
    const qint64 bottomAligned = top + rowHeight - viewport()->height();
    qint64 value = verticalScrollBar()->value();
    switch (hint) {
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (bottomAligned > value)
            value = bottomAligned;
        break;
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = bottomAligned;
        break;
    case PositionAtCenter:
        value = top - (viewport()->height() - rowHeight) / 2;
        break;
    }
    verticalScrollBar()->setValue(clampToInt(value));
}

// Up and Down move as in a one-column list box; Left and Right (with a
// modifier; alone they scroll sideways) as Up and Down.
QModelIndex LogListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = shownCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return m_filter->index(0, 0);
    const int pageStep = std::max(viewport()->height() / rowHeight - 1, 1);
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MoveLeft:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveRight:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= pageStep;
        break;
    case MovePageDown:
        row += pageStep;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    }
    return m_filter->index(std::clamp(row, 0, count - 1), 0);
}

int LogListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int LogListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool LogListView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void LogListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect area = rect.normalized();
    const int first = std::max(rowAt(area.top()), 0);
    const int last = std::min(rowAt(area.bottom()), shownCount() - 1);
    QItemSelection selection;
    if (first <= last)
        selection.select(m_filter->index(first, 0), m_filter->index(last, 0));
    selectionModel()->select(selection, command);
}

QRegion LogListView::visualRegionForSelection(const QItemSelection &selection) const
{
    const qint64 height = viewport()->height();
    QRegion region;
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid())
            continue;
        const qint64 top = std::max<qint64>(qint64(range.top()) * rowHeight - verticalOffset(), 0);
        const qint64 bottom =
            std::min<qint64>(qint64(range.bottom() + 1) * rowHeight - verticalOffset(), height);
        if (top < bottom)
            region += QRect(0, int(top), viewport()->width(), int(bottom - top));
    }
    return region;
}

// Lines leaving the list: the lines in view keep their place on screen.
void LogListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    const int firstInView = rowAt(0);
    if (start < firstInView)
        m_removedAboveView += std::min(end, firstInView - 1) - start + 1;
}

// The store's rows are numbered anew, so the measured lines are forgotten;
// the widest width stays, as the lines drawn since are still there.
void LogListView::linesRemoved()
{
    m_measuredLines.clear();
    QScrollBar *scroll = verticalScrollBar();
    scroll->setValue(std::max(scroll->value() - std::exchange(m_removedAboveView, 0) * rowHeight, 0));
    layOutSoon();
    viewport()->update();
}

void LogListView::updateGeometries()
{
    m_geometriesPending = false;
    const QSize area = viewport()->size();
    const qint64 contentHeight = qint64(shownCount()) * rowHeight;
    verticalScrollBar()->setSingleStep(rowHeight);
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setRange(0, clampToInt(std::max<qint64>(contentHeight - area.height(), 0)));
    horizontalScrollBar()->setSingleStep(rowHeight);
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setRange(0, std::max(m_horizontalExtent - area.width(), 0));
    QAbstractItemView::updateGeometries();
}

// A full repaint rather than moving pixels: updates already queued for the
// old positions cannot then land in the wrong place.
void LogListView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// Lines often arrive in bursts: the scroll bars follow once per burst, not per line.
void LogListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    layOutSoon();
    const QRect added = rowRect(start).united(rowRect(end));
    if (added.intersects(viewport()->rect()))
        viewport()->update(added.intersected(viewport()->rect()));
}

// Under a flood the scroll bars follow a few times a second, not at every
// hand-over: redrawing them dominated the cost of a line.
void LogListView::layOutSoon()
{
    m_geometriesPending = true;
    if (!m_geometryTimer.isActive())
        m_geometryTimer.start();
}

void LogListView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int count = shownCount();
    if (count == 0) {
        if (hasFocus())
            LogLineDelegate::drawFocusRect(&painter, rowRect(0), palette().color(QPalette::Text));
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State baseState = option.state & ~(QStyle::State_Selected | QStyle::State_HasFocus);
    const int focusedRow = hasFocus() ? itemIndex() : -1;
    const int first = std::max(rowAt(event->rect().top()), 0);
    const int last = std::min(rowAt(event->rect().bottom()), count - 1);
    const std::vector<bool> selected = selectedAmong(first, last);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_filter->index(row, 0);
        option.rect = rowRect(row);
        option.state = baseState;
        if (selected[size_t(row - first)])
            option.state |= QStyle::State_Selected;
        if (row == focusedRow)
            option.state |= QStyle::State_HasFocus;
        m_delegate->paint(&painter, option, index);
        measureLine(row);
    }
}

// The focus rectangle of an empty list comes and goes with the focus.
void LogListView::focusInEvent(QFocusEvent *event)
{
    QAbstractItemView::focusInEvent(event);
    viewport()->update(rowRect(itemIndex() < 0 ? 0 : itemIndex()));
}

void LogListView::focusOutEvent(QFocusEvent *event)
{
    QAbstractItemView::focusOutEvent(event);
    viewport()->update(rowRect(itemIndex() < 0 ? 0 : itemIndex()));
}

bool LogListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        showHint(static_cast<QHelpEvent *>(event)->globalPos());
        return true;
    }
    return QAbstractItemView::viewportEvent(event);
}

void LogListView::showHint(const QPoint &globalPosition)
{
    const QModelIndex pointed = indexAt(viewport()->mapFromGlobal(globalPosition));
    const QByteArray line = pointed.isValid() ? lineAt(pointed.row()) : m_hint;
    if (line.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    // As rich text with the characters escaped, so that a line that looks
    // like markup is still shown as it stands.
    QString text = QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
                       .arg(Util::displayText(line).toHtmlEscaped());
    if (const QString note = m_hintNote ? m_hintNote(line) : QString(); !note.isEmpty())
        text += QStringLiteral("<p>%1</p>").arg(note.toHtmlEscaped());
    QToolTip::showText(globalPosition, text, viewport());
}

template <typename Handler> void LogListView::asUserInput(Handler &&handler)
{
    ++m_userInputDepth;
    handler();
    if (--m_userInputDepth == 0 && std::exchange(m_changedByUser, false))
        Q_EMIT selectionChangedByUser();
}

// A right press on a line outside the selection makes it the focused, selected
// line; inside the selection it keeps the selection and focuses the line. Either
// way the menu's commands act on the line pointed at.
void LogListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        const QModelIndex pointed = indexAt(event->position().toPoint());
        if (pointed.isValid()) {
            asUserInput([&] {
                const bool inSelection = selectionModel()->isSelected(pointed);
                selectionModel()->setCurrentIndex(pointed, inSelection ? QItemSelectionModel::NoUpdate
                                                                       : QItemSelectionModel::ClearAndSelect);
            });
        }
        Q_EMIT popupRequested(event->globalPosition().toPoint());
        return;
    }
    asUserInput([&] { QAbstractItemView::mousePressEvent(event); });
}

void LogListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    asUserInput([&] { QAbstractItemView::mouseReleaseEvent(event); });
}

void LogListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        mousePressEvent(event);
        return;
    }
    asUserInput([&] { QAbstractItemView::mouseDoubleClickEvent(event); });
}

void LogListView::mouseMoveEvent(QMouseEvent *event)
{
    asUserInput([&] { QAbstractItemView::mouseMoveEvent(event); });
}

void LogListView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        copySelectedLines();
        return;
    }
    // The menu key and Shift+F10 open the menu at the focused line, whatever
    // the platform makes of them.
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    if (menuKey || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        event->accept();
        popupAtFocusedLine();
        return;
    }
    // Left and Right scroll the long lines sideways.
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) &&
        event->modifiers() == Qt::NoModifier) {
        event->accept();
        horizontalScrollBar()->triggerAction(event->key() == Qt::Key_Left ? QScrollBar::SliderSingleStepSub
                                                                          : QScrollBar::SliderSingleStepAdd);
        return;
    }
    asUserInput([&] { QAbstractItemView::keyPressEvent(event); });
}

// Every line starts with a weekday, so jumping to the line that starts with
// the typed letters finds nothing useful, and matching a million lines would
// stall the window: typing in the list does nothing.
void LogListView::keyboardSearch(const QString &) {}

// The mouse opened the menu at the press already; the menu key opens it at
// the focused row.
void LogListView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (event->reason() == QContextMenuEvent::Keyboard)
        popupAtFocusedLine();
}

void LogListView::popupAtFocusedLine()
{
    const int row = itemIndex();
    const QPoint anchor = row < 0 ? QPoint(0, 0) : QPoint(0, rowRect(row).bottom());
    Q_EMIT popupRequested(viewport()->mapToGlobal(anchor));
}

void LogListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (m_userInputDepth > 0)
        m_changedByUser = true;
}

void LogListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    if (m_userInputDepth > 0)
        m_changedByUser = true;
}

} // namespace Viewer
