#include "viewer/loglinedelegate.h"

#include "viewer/linetone.h"
#include "viewer/loglistmodel.h"

#include <QPainter>

namespace Viewer {

LogLineDelegate::LogLineDelegate(QObject *parent) : QAbstractItemDelegate(parent) {}

void LogLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    // A selected row keeps the highlight colours when the list loses the focus.
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
    const bool selected = option.state & QStyle::State_Selected;
    QColor textColor = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QFont font = option.font;
    if (m_coloursEnabled && !selected) {
        const auto tone = LineTone(index.data(LogListModel::ToneRole).toInt());
        if (tone != LineTone::Plain)
            textColor = toneColour(tone, option.palette);
        font.setBold(tone == LineTone::Severe);
    }

    painter->save();
    painter->setClipRect(option.rect, Qt::IntersectClip);
    painter->fillRect(option.rect,
                      option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));

    // Every glyph is at least a pixel wide, so characters beyond the row's
    // width in pixels can never be seen; cutting them keeps painting cheap for
    // very long lines.
    const QString text =
        index.data(Qt::DisplayRole).toString().left(std::max(option.rect.width() - textIndent, 0));
    // The text holds no line breaks or tabs (see Util::displayText()), so it is
    // drawn as a single run at its baseline, vertically centred in the row.
    const QFontMetrics metrics(font);
    const int baseline = option.rect.top() + (option.rect.height() - metrics.height()) / 2 + metrics.ascent();
    drawHighlights(painter, metrics, option.rect, text);
    painter->setFont(font);
    painter->setPen(textColor);
    painter->drawText(QPoint(option.rect.left() + textIndent, baseline), text);

    if (option.state & QStyle::State_HasFocus)
        drawFocusRect(painter, option.rect, textColor);
    painter->restore();
}

// Each match gets a translucent amber band behind its characters, which
// reads on light and dark rows, selected or not.
void LogLineDelegate::drawHighlights(QPainter *painter, const QFontMetrics &metrics, const QRect &rect,
                                     const QString &text) const
{
    if (m_highlight.isEmpty())
        return;
    for (const Matching::TextSpan &span : m_highlight.spansIn(text)) {
        const int left = rect.left() + textIndent + metrics.horizontalAdvance(text.left(span.start));
        const int width = metrics.horizontalAdvance(text.mid(span.start, span.length));
        painter->fillRect(QRect(left, rect.top() + 1, width, rect.height() - 2), QColor(255, 179, 0, 120));
    }
}

void LogLineDelegate::setColoursEnabled(bool enabled)
{
    m_coloursEnabled = enabled;
}

bool LogLineDelegate::coloursEnabled() const
{
    return m_coloursEnabled;
}

void LogLineDelegate::setHighlight(const Matching::LineMatcher &matcher)
{
    m_highlight = matcher;
}

QSize LogLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight);
}

void LogLineDelegate::drawFocusRect(QPainter *painter, const QRect &rect, const QColor &color)
{
    painter->save();
    painter->setPen(QPen(color, 0, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

} // namespace Viewer
