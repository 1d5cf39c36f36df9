/*
 * Draws per-minute counts as bars inside a plot area whose margins come from the font and the
 * widest count label. plotArea, barArea and barAt share one geometry, the plot's width divided
 * evenly among the counts. Painting, tooltips and label placement therefore agree on which bar
 * sits where. Each bar's time follows from m_now alone: the last bar is the minute that contains
 * it, and each earlier bar is one minute before. setCounts is the only way to change the data, and
 * it repaints.
 */
#include "statistics/minutechart.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <array>

namespace Statistics {

namespace {

constexpr qint64 msPerMinute = 60 * 1000;
const QString timeFormat = QStringLiteral("HH:mm");

// Minutes between time labels, the first whose labels do not crowd.
constexpr std::array<int, 6> labelSteps = {5, 10, 15, 20, 30, 60};

// Rounds toward negative infinity, unlike `/`, so times before the epoch still land at the start
// of their minute. For -90000 and 60000, `/` gives -1 with remainder -30000, so the result is -2,
// which is -120000 ms.
qint64 floorDivide(qint64 value, qint64 divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// Takes the colour by value, so the palette's own colour is left unchanged.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

} // namespace

MinuteChart::MinuteChart(QWidget *parent) : QWidget(parent) {}

void MinuteChart::setCounts(const QList<qint64> &counts, const QDateTime &now)
{
    m_counts = counts;
    m_now = now;
    // Schedules one repaint. The margins may shift, because the count labels' width follows the
    // new highest count.
    update();
}

std::pair<qint64, qint64> MinuteChart::countScale(qint64 highest)
{
    // A zero or negative highest gives an axis of 0 to 1 in a single step.
    if (highest <= 0)
        return {1, 1};
    // Steps are tried in the order 1, 2, 5, 10, 20, 50 and so on, and the first that needs at most
    // four steps wins. For 7, step 1 needs 7 steps, while step 2 needs 4, giving {8, 2}.
    for (qint64 power = 1;; power *= 10) {
        for (const qint64 factor : {1, 2, 5}) {
            const qint64 step = factor * power;
            // Ceiling division: 7 with step 2 gives (7 + 1) / 2 = 4.
            const qint64 steps = (highest + step - 1) / step;
            if (steps <= 4)
                return {steps * step, step};
        }
    }
}

QSize MinuteChart::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 80, fontMetrics().height() * 9};
}

QSize MinuteChart::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 30, fontMetrics().height() * 6};
}

// The bars' area: the count labels to its left, the time labels below, and
// room above and to the right for the halves of the outermost labels.
QRectF MinuteChart::plotArea() const
{
    const QFontMetricsF metrics(font());
    const qint64 highest = m_counts.isEmpty() ? 0 : *std::max_element(m_counts.begin(), m_counts.end());
    // The left margin fits the axis top rather than the highest count itself: a highest of 41
    // reserves room for "60".
    const qreal countWidth = metrics.horizontalAdvance(QString::number(countScale(highest).first));
    const qreal gap = metrics.averageCharWidth();
    const qreal left = countWidth + gap;
    const qreal right = metrics.horizontalAdvance(timeFormat) / 2 + 1;
    const qreal top = metrics.height() / 2 + 1;
    const qreal bottom = metrics.height() * 1.5 + 4;
    // Clamped at zero, so a tiny widget gets an empty plot rather than a negative size.
    return QRectF(left, top, std::max(0.0, width() - left - right), std::max(0.0, height() - top - bottom));
}

QRectF MinuteChart::barArea(int bar) const
{
    const QRectF plot = plotArea();
    const qreal barWidth = plot.width() / qreal(m_counts.size());
    // Bars at least 3 pixels wide keep a 1-pixel gap between them; narrower bars touch.
    const qreal gap = barWidth >= 3 ? 1 : 0;
    return QRectF(plot.left() + bar * barWidth, plot.top(), barWidth - gap, plot.height());
}

int MinuteChart::barAt(const QPoint &position) const
{
    const QRectF plot = plotArea();
    if (m_counts.isEmpty() || !plot.contains(position))
        return -1;
    // Maps x to a bar by proportion of the plot's width. The clamp covers the right edge, where
    // the ratio reaches the count of bars.
    const int bar = int((position.x() - plot.left()) * qreal(m_counts.size()) / plot.width());
    return std::clamp(bar, 0, int(m_counts.size()) - 1);
}

QDateTime MinuteChart::minuteStart(int bar) const
{
    const qint64 nowMs = m_now.toMSecsSinceEpoch();
    // With now at 14:05:30 and 60 counts, bar 59 starts at 14:05:00 and bar 0 at 13:06:00.
    const qint64 startMs = (floorDivide(nowMs, msPerMinute) - (m_counts.size() - 1 - bar)) * msPerMinute;
    // Derived by offsetting m_now, so the result keeps m_now's time specification.
    return m_now.addMSecs(startMs - nowMs);
}

QString MinuteChart::toolTipAt(const QPoint &position) const
{
    const int bar = barAt(position);
    if (bar < 0)
        return {};
    const qint64 count = m_counts[bar];
    return QStringLiteral("%1: %2 %3")
        .arg(minuteStart(bar).toString(timeFormat), QString::number(count),
             count == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

QList<MinuteChart::TimeLabel> MinuteChart::placedTimeLabels() const
{
    if (m_counts.isEmpty() || !m_now.isValid())
        return {};
    const QFontMetricsF metrics(font());
    // A label needs its text's width plus two average character widths of space.
    const qreal needed = metrics.horizontalAdvance(timeFormat) + metrics.averageCharWidth() * 2;
    const qreal barWidth = plotArea().width() / qreal(m_counts.size());
    // Picks the first step whose span in bars is wide enough. With 2-pixel bars and 50 pixels
    // needed, 5, 10, 15 and 20 minutes fall short, and 30 minutes (60 pixels) is chosen.
    const auto step = std::find_if(labelSteps.begin(), labelSteps.end(),
                                   [&](int minutes) { return minutes * barWidth >= needed; });
    // Too narrow even for hourly labels, so no time labels are drawn.
    if (step == labelSteps.end())
        return {};
    QList<TimeLabel> labels;
    for (int bar = 0; bar < int(m_counts.size()); ++bar) {
        const QDateTime start = minuteStart(bar);
        const QTime time = start.time();
        // The first bar's label may not fit left of the chart.
        const bool fits = barArea(bar).left() >= metrics.horizontalAdvance(timeFormat) / 2;
        // Labels fall on wall-clock multiples of the step; a 15-minute step labels :00, :15, :30
        // and :45.
        if (fits && (time.hour() * 60 + time.minute()) % *step == 0)
            labels += TimeLabel{bar, start.toString(timeFormat)};
    }
    return labels;
}

QStringList MinuteChart::timeLabels() const
{
    QStringList texts;
    for (const TimeLabel &label : placedTimeLabels())
        texts += label.text;
    return texts;
}

bool MinuteChart::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const int bar = barAt(help->pos());
    // Off the bars any tooltip is hidden. The event is still reported as handled by returning
    // true.
    if (bar < 0) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // Passing the bar's rectangle makes the tooltip go away once the mouse leaves that bar.
        QToolTip::showText(help->globalPos(), toolTipAt(help->pos()), this, barArea(bar).toAlignedRect());
    }
    return true;
}

void MinuteChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QColor text = palette().color(QPalette::Text);
    const QRectF plot = plotArea();
    const QFontMetricsF metrics(font());
    const qint64 highest = m_counts.isEmpty() ? 0 : *std::max_element(m_counts.begin(), m_counts.end());
    const auto [top, step] = countScale(highest);

    // The count axis: a faint line across the bars at each label.
    const qreal gap = metrics.averageCharWidth();
    // Grid lines run at 0, step, and so on up to top; the zero line is drawn stronger (alpha 140
    // against 45).
    for (qint64 value = 0; value <= top; value += step) {
        const qreal y = plot.bottom() - plot.height() * qreal(value) / qreal(top);
        painter.setPen(withAlpha(text, value == 0 ? 140 : 45));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(text);
        painter.drawText(QRectF(0, y - metrics.height() / 2, plot.left() - gap, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(value));
    }

    for (int bar = 0; bar < int(m_counts.size()); ++bar) {
        // Empty minutes are skipped. Other bars are at least 1 pixel tall and wide, so small
        // counts stay visible.
        if (m_counts[bar] <= 0)
            continue;
        const QRectF column = barArea(bar);
        const qreal barHeight = std::max(1.0, plot.height() * qreal(m_counts[bar]) / qreal(top));
        painter.fillRect(
            QRectF(column.left(), plot.bottom() - barHeight, std::max(1.0, column.width()), barHeight),
            palette().highlight());
    }

    // The time axis: a tick and the time at the start of each labelled minute.
    const qreal labelWidth = metrics.horizontalAdvance(timeFormat) + gap;
    const qreal tick = metrics.height() / 3;
    for (const TimeLabel &label : placedTimeLabels()) {
        const qreal x = barArea(label.bar).left();
        painter.setPen(withAlpha(text, 140));
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + tick));
        painter.setPen(text);
        painter.drawText(QRectF(x - labelWidth / 2, plot.bottom() + metrics.height() / 2 + 2, labelWidth,
                                metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, label.text);
    }

    // The message covers the plot when no minute has a line, over the bare grid.
    if (highest <= 0) {
        painter.setPen(withAlpha(text, 160));
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("No lines in the last hour"));
    }
}

} // namespace Statistics
