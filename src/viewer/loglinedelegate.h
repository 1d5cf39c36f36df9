#pragma once

#include "matching/linematcher.h"

#include <QAbstractItemDelegate>

// Draws one row of the log list: the line in the list's font and colours (the
// highlight colours when selected), as one line vertically centred 2 pixels
// from the left edge, clipped to the row, with a dotted focus rectangle on the
// focused row. The text comes from Util::displayText(): no mnemonics, no tab stops,
// no line breaks. With colours on, a row that is not selected is drawn in the
// colour of its tone (the model's ToneRole); what the find bar looks for is
// marked behind the text.
namespace Viewer {

class LogLineDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 16;
    static constexpr int textIndent = 2;

    explicit LogLineDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void setColoursEnabled(bool enabled);
    bool coloursEnabled() const;
    void setHighlight(const Matching::LineMatcher &matcher);

    // The dotted rectangle around a focused row, also used by the view for
    // the first row of an empty list.
    static void drawFocusRect(QPainter *painter, const QRect &rect, const QColor &color);

private:
    void drawHighlights(QPainter *painter, const QFontMetrics &metrics, const QRect &rect,
                        const QString &text) const;

    bool m_coloursEnabled = true;
    Matching::LineMatcher m_highlight;
};

} // namespace Viewer
