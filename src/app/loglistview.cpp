#include "app/loglistview.h"

#include "app/displaytext.h"
#include "app/loglinedelegate.h"
#include "common/error.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <limits>

namespace App {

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

// The view's selection model. Beside Qt's own ranges it keeps one bit per line
// for the selection in force, following every select() the way Qt applies it:
// a finished part and the current part that a mouse drag is still changing,
// combined by the current command. Whether a line is selected is then one
// look-up, and all selected lines are found in one pass, where Qt's answers
// take time in proportion to the number of selected ranges.
class LineSelectionModel : public QItemSelectionModel
{
public:
    LineSelectionModel(LogListModel *model, QObject *parent) : QItemSelectionModel(model, parent)
    {
        // Lines are only ever appended, so the rows already there keep their bits.
        connect(model, &QAbstractItemModel::rowsInserted, this, [this, model] {
            m_finished.resize(size_t(model->lineCount()), false);
            m_inForce.resize(size_t(model->lineCount()), false);
        });
        connect(model, &QAbstractItemModel::modelReset, this, [this, model] {
            m_current.clear();
            m_finished.assign(size_t(model->lineCount()), false);
            m_inForce = m_finished;
        });
    }

    using QItemSelectionModel::select;

    void select(const QItemSelection &selection, SelectionFlags command) override
    {
        if (command != NoUpdate) {
            if (command & Clear) {
                m_finished.assign(m_finished.size(), false);
                m_current.clear();
            }
            if (!(command & Current)) {
                m_finished = combined(m_finished, m_current, m_currentCommand);
                m_current.clear();
            }
            if (command & (Toggle | Select | Deselect)) {
                m_current = rowsOf(selection);
                m_currentCommand = command;
            }
            m_inForce = combined(m_finished, m_current, m_currentCommand);
        }
        QItemSelectionModel::select(selection, command);
    }

    bool isLineSelected(int row) const { return m_inForce[size_t(row)]; }

    QList<RowRange> selectedRanges() const
    {
        QList<RowRange> ranges;
        const int count = int(m_inForce.size());
        for (int row = 0; row < count; ++row) {
            if (!m_inForce[size_t(row)])
                continue;
            const int first = row;
            while (row + 1 < count && m_inForce[size_t(row + 1)])
                ++row;
            ranges.append(RowRange{first, row});
        }
        return ranges;
    }

private:
    using Bits = std::vector<bool>;

    QList<RowRange> rowsOf(const QItemSelection &selection) const
    {
        QList<RowRange> rows;
        rows.reserve(selection.size());
        for (const QItemSelectionRange &range : selection) {
            if (range.isValid())
                rows.append(RowRange{range.top(), range.bottom()});
        }
        return normalizedRanges(rows, int(m_finished.size()));
    }

    // As QItemSelection::merge() combines: Deselect removes the rows, Toggle
    // flips them, Select adds them.
    static Bits combined(Bits bits, const QList<RowRange> &rows, SelectionFlags command)
    {
        for (const RowRange &range : rows) {
            for (size_t row = size_t(range.first); row <= size_t(range.last); ++row) {
                if (command & Deselect)
                    bits[row] = false;
                else if (command & Toggle)
                    bits[row].flip();
                else if (command & Select)
                    bits[row] = true;
            }
        }
        return bits;
    }

    Bits m_finished;
    Bits m_inForce;
    QList<RowRange> m_current;
    SelectionFlags m_currentCommand = NoUpdate;
};

LogListView::LogListView(QWidget *parent)
    : QAbstractItemView(parent), m_model(new LogListModel(this)),
      m_selection(new LineSelectionModel(m_model, this)), m_delegate(new LogLineDelegate(this))
{
    m_geometryTimer.setSingleShot(true);
    m_geometryTimer.setInterval(50);
    connect(&m_geometryTimer, &QTimer::timeout, this, [this] {
        if (m_geometriesPending)
            updateGeometries();
    });
    setModel(m_model);
    QItemSelectionModel *defaultSelection = selectionModel();
    setSelectionModel(m_selection);
    delete defaultSelection;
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

QByteArray LogListView::lineAt(int row) const
{
    if (row < 0 || row >= m_model->lineCount())
        throw Util::Error(QStringLiteral("List index out of bounds (%1)").arg(row));
    return m_model->line(row);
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
    const int rowCount = m_model->lineCount();
    const QList<RowRange> removed = m_selection->selectedRanges();
    if (removed.isEmpty())
        return;
    const int focusRow = rowAfterRemoval(itemIndex(), removed, rowCount);
    // One reset for the whole removal: announcing each removed range to the
    // selection model costs far more when many ranges are selected.
    m_model->removeRanges(removed);
    if (focusRow >= 0)
        selectionModel()->setCurrentIndex(m_model->index(focusRow), QItemSelectionModel::NoUpdate);
}

void LogListView::setHorizontalExtent(int pixels)
{
    if (pixels == m_horizontalExtent)
        return;
    m_horizontalExtent = pixels;
    updateGeometries();
    viewport()->update();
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
    return row >= 0 && row < lineCount() ? m_model->index(row) : QModelIndex();
}

QRect LogListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_model)
        return {};
    return rowRect(index.row());
}

void LogListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != m_model)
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

// The arrow keys move as in a one-column list box: left as up, right as down.
QModelIndex LogListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = lineCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return m_model->index(0);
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
    return m_model->index(std::clamp(row, 0, count - 1));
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
    const int last = std::min(rowAt(area.bottom()), lineCount() - 1);
    QItemSelection selection;
    if (first <= last)
        selection.select(m_model->index(first), m_model->index(last));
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

void LogListView::updateGeometries()
{
    m_geometriesPending = false;
    const QSize area = viewport()->size();
    const qint64 contentHeight = qint64(lineCount()) * rowHeight;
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
    // Under a flood the scroll bars follow a few times a second, not at every
    // hand-over: redrawing them dominated the cost of a line.
    m_geometriesPending = true;
    if (!m_geometryTimer.isActive())
        m_geometryTimer.start();
    const QRect added = rowRect(start).united(rowRect(end));
    if (added.intersects(viewport()->rect()))
        viewport()->update(added.intersected(viewport()->rect()));
}

void LogListView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int count = lineCount();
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
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row);
        option.rect = rowRect(row);
        option.state = baseState;
        if (m_selection->isLineSelected(row))
            option.state |= QStyle::State_Selected;
        if (row == focusedRow)
            option.state |= QStyle::State_HasFocus;
        m_delegate->paint(&painter, option, index);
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
    if (m_hint.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    // As rich text with the characters escaped, so that a line that looks
    // like markup is still shown as it stands.
    const QString text =
        QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(displayText(m_hint).toHtmlEscaped());
    QToolTip::showText(globalPosition, text, viewport());
}

template <typename Handler> void LogListView::asUserInput(Handler &&handler)
{
    ++m_userInputDepth;
    handler();
    if (--m_userInputDepth == 0 && std::exchange(m_changedByUser, false))
        Q_EMIT selectionChangedByUser();
}

void LogListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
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
    if (event->reason() != QContextMenuEvent::Keyboard)
        return;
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

} // namespace App
