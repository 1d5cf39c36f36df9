/*
 * Draws a bar chart of counts per time slot, with a count axis on the left and time labels below,
 * and shows a tool tip for the bar under the pointer. setCounts stores the counts, the first bar's
 * start and the bar width in minutes, then schedules a repaint. setMinuteCounts works out the
 * first bar's start so that the last bar is the current minute. Geometry is recomputed from the
 * widget size and font on each use: plotArea, barArea and barAt serve painting, tool tips and
 * label placement. countScale picks the axis top and step from the highest count.
 */
#include "statistics/timechart.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QTimeZone>
#include <QToolTip>
#include <algorithm>
#include <array>

namespace Statistics {

namespace {

constexpr int minutesPerDay = 24 * 60;
const QString timeFormat = QStringLiteral("HH:mm");
const QString dayFormat = QStringLiteral("d MMM");
// The widest text a label of either format takes.
const QString timeSample = QStringLiteral("00:00");
const QString daySample = QStringLiteral("30 Sep");

// Minutes between time labels, the first whose labels do not crowd: up to a
// day the wall-clock time, beyond it the day (every second day, every Monday).
constexpr std::array<int, 13> labelSteps = {5, 10, 15, 20, 30, 60, 120, 180, 360, 720, 1440, 2880, 10080};

int minuteOfDay(const QDateTime &moment)
{
    return moment.time().hour() * 60 + moment.time().minute();
}

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

} // namespace

TimeChart::TimeChart(QWidget *parent) : QWidget(parent) {}

void TimeChart::setCounts(const QList<qint64> &counts, const QDateTime &firstBarStart, int barMinutes)
{
    m_counts = counts;
    m_firstBarStart = firstBarStart;
    // Clamped to 1..1440, so the minute arithmetic and the label-step divisions by m_barMinutes
    // have a nonzero divisor. For example, 0 becomes 1.
    m_barMinutes = std::clamp(barMinutes, 1, minutesPerDay);
    update();
}

void TimeChart::setMinuteCounts(const QList<qint64> &counts, const QDateTime &now)
{
    // Drops seconds so that bars start on whole minutes. With 60 counts at 12:34:56, the first bar
    // starts at 11:35 and the last at 12:34.
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()), now.timeZone());
    setCounts(counts, minute.addSecs(-60 * (counts.size() - 1)), 1);
}

void TimeChart::setEmptyText(const QString &text)
{
    m_emptyText = text;
    update();
}

std::pair<qint64, qint64> TimeChart::countScale(qint64 highest)
{
    // Zero or negative counts give top 1 and step 1, so divisions by the top stay defined.
    if (highest <= 0)
        return {1, 1};
    // Tries steps 1, 2, 5, 10, 20, 50 and so on, and takes the first that covers `highest` in at
    // most four steps. For 37, step 10 gives 4 steps and a top of 40. For 41, step 10 needs 5, so
    // step 20 gives a top of 60.
    for (qint64 power = 1;; power *= 10) {
        for (const qint64 factor : {1, 2, 5}) {
            const qint64 step = factor * power;
            const qint64 steps = (highest + step - 1) / step;
            if (steps <= 4)
                return {steps * step, step};
        }
    }
}

QSize TimeChart::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 80, fontMetrics().height() * 9};
}

QSize TimeChart::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 30, fontMetrics().height() * 6};
}

// The bars' area: the count labels to its left, the time labels below, and
// room above and to the right for the halves of the outermost labels.
QRectF TimeChart::plotArea() const
{
    const QFontMetricsF metrics(font());
    const qint64 highest = m_counts.isEmpty() ? 0 : *std::max_element(m_counts.begin(), m_counts.end());
    // The widest count label is the axis top, and the left margin fits it.
    const qreal countWidth = metrics.horizontalAdvance(QString::number(countScale(highest).first));
    const qreal gap = metrics.averageCharWidth();
    const qreal left = countWidth + gap;
    // The right margin leaves room for half of a day label centred on the last tick. The top
    // margin leaves room for half of the count label centred on the top line.
    const qreal right = metrics.horizontalAdvance(daySample) / 2 + 1;
    const qreal top = metrics.height() / 2 + 1;
    const qreal bottom = metrics.height() * 1.5 + 4;
    // Clamped at zero, so a widget smaller than its margins gets an empty plot rather than a
    // negative one.
    return QRectF(left, top, std::max(0.0, width() - left - right), std::max(0.0, height() - top - bottom));
}

QRectF TimeChart::barArea(int bar) const
{
    const QRectF plot = plotArea();
    const qreal barWidth = plot.width() / qreal(m_counts.size());
    // Bars at least 3 px wide get a 1 px gap. Narrower bars touch, so that they keep some width.
    const qreal gap = barWidth >= 3 ? 1 : 0;
    return QRectF(plot.left() + bar * barWidth, plot.top(), barWidth - gap, plot.height());
}

int TimeChart::barAt(const QPoint &position) const
{
    const QRectF plot = plotArea();
    if (m_counts.isEmpty() || !plot.contains(position))
        return -1;
    // Maps x to a bar by proportion. The clamp catches x at the plot's right edge, which would
    // otherwise give one past the last bar.
    const int bar = int((position.x() - plot.left()) * qreal(m_counts.size()) / plot.width());
    return std::clamp(bar, 0, int(m_counts.size()) - 1);
}

// Counted on the wall clock from the first bar, so that an hour's bar of a
// day stays that hour whatever the clock changes of the days before it.
QDateTime TimeChart::barStart(int bar) const
{
    // For example, a first bar at 23:30 with 15-minute bars: bar 3 gives 1410 + 45 = 1455 minutes,
    // which is the next day at 00:15.
    const qint64 minutes = qint64(minuteOfDay(m_firstBarStart)) + qint64(bar) * m_barMinutes;
    const QDate day = m_firstBarStart.date().addDays(minutes / minutesPerDay);
    const int minute = int(minutes % minutesPerDay);
    return QDateTime(day, QTime(minute / 60, minute % 60), m_firstBarStart.timeZone());
}

QString TimeChart::labelFormat() const
{
    // Bars of an hour or more span days, so their tool tips carry the date.
    return m_barMinutes >= 60 ? QStringLiteral("ddd d MMM HH:mm") : timeFormat;
}

QString TimeChart::toolTipAt(const QPoint &position) const
{
    const int bar = barAt(position);
    if (bar < 0)
        return {};
    const qint64 count = m_counts[bar];
    return QStringLiteral("%1: %2 %3")
        .arg(barStart(bar).toString(labelFormat()), QString::number(count),
             count == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

QList<TimeChart::TimeLabel> TimeChart::placedTimeLabels() const
{
    if (m_counts.isEmpty() || !m_firstBarStart.isValid())
        return {};
    const QFontMetricsF metrics(font());
    const qreal gap = metrics.averageCharWidth() * 2;
    const qreal barWidth = plotArea().width() / qreal(m_counts.size());
    // A step qualifies when it is a whole number of bars and leaves each label its sample width
    // plus two character widths. For example, with 10 px bars of one minute, a 5-minute step spans
    // 50 px.
    const auto step = std::find_if(labelSteps.begin(), labelSteps.end(), [&](int minutes) {
        const QString &sample = minutes >= minutesPerDay ? daySample : timeSample;
        return minutes % m_barMinutes == 0 &&
               qreal(minutes / m_barMinutes) * barWidth >= metrics.horizontalAdvance(sample) + gap;
    });
    // If no step fits, there are no labels rather than a crowded axis.
    if (step == labelSteps.end())
        return {};
    const bool days = *step >= minutesPerDay;
    const QString &format = days ? dayFormat : timeFormat;
    QList<TimeLabel> labels;
    for (int bar = 0; bar < int(m_counts.size()); ++bar) {
        const QDateTime start = barStart(bar);
        const int minute = minuteOfDay(start);
        // Days are counted from a Monday (day 0 of the Julian calendar).
        const bool onStep = days ? minute == 0 && start.date().toJulianDay() % (*step / minutesPerDay) == 0
                                 : minute % *step == 0;
        const QString text = start.toString(format);
        // The first bar's label may not fit left of the chart.
        const bool fits = barArea(bar).left() >= metrics.horizontalAdvance(text) / 2;
        if (onStep && fits)
            labels += TimeLabel{bar, text};
    }
    return labels;
}

QStringList TimeChart::timeLabels() const
{
    QStringList texts;
    for (const TimeLabel &label : placedTimeLabels())
        texts += label.text;
    return texts;
}

bool TimeChart::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const int bar = barAt(help->pos());
    // Outside the bars the tip is hidden and the event ignored. Returning true keeps QWidget from
    // handling the event again.
    if (bar < 0) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // Passing the bar's rectangle hides the tip once the pointer leaves that bar.
        QToolTip::showText(help->globalPos(), toolTipAt(help->pos()), this, barArea(bar).toAlignedRect());
    }
    return true;
}

void TimeChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QColor text = palette().color(QPalette::Text);
    const QRectF plot = plotArea();
    const QFontMetricsF metrics(font());
    const qint64 highest = m_counts.isEmpty() ? 0 : *std::max_element(m_counts.begin(), m_counts.end());
    // The same countScale that plotArea used, so the widest count label matches the left margin.
    const auto [top, step] = countScale(highest);

    // The count axis: a faint line across the bars at each label.
    const qreal gap = metrics.averageCharWidth();
    for (qint64 value = 0; value <= top; value += step) {
        const qreal y = plot.bottom() - plot.height() * qreal(value) / qreal(top);
        painter.setPen(withAlpha(text, value == 0 ? 140 : 45));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(text);
        painter.drawText(QRectF(0, y - metrics.height() / 2, plot.left() - gap, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(value));
    }

    for (int bar = 0; bar < int(m_counts.size()); ++bar) {
        if (m_counts[bar] <= 0)
            continue;
        const QRectF column = barArea(bar);
        // Any nonzero count draws at least one pixel high and wide, so a single line stays visible
        // among taller bars.
        const qreal barHeight = std::max(1.0, plot.height() * qreal(m_counts[bar]) / qreal(top));
        painter.fillRect(
            QRectF(column.left(), plot.bottom() - barHeight, std::max(1.0, column.width()), barHeight),
            palette().highlight());
    }

    // The time axis: a tick and the time at the start of each labelled minute.
    const qreal labelWidth = metrics.horizontalAdvance(daySample) + gap;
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

    if (highest <= 0) {
        painter.setPen(withAlpha(text, 160));
        painter.drawText(plot, Qt::AlignCenter, m_emptyText);
    }
}

} // namespace Statistics
