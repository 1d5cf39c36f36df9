#pragma once

#include <QDateTime>
#include <QList>
#include <QWidget>
#include <utility>

// Lines per minute as bars, the current minute at the right, with a time axis
// (the wall-clock time every few minutes, as often as the labels fit), a count
// axis and a tooltip with a bar's minute and count. Painted in the colours of
// the palette, so it reads in a dark palette as in a light one; its margins
// follow the font, so it reads at any scale.
namespace Statistics {

class MinuteChart : public QWidget
{
    Q_OBJECT

public:
    explicit MinuteChart(QWidget *parent = nullptr);

    // One count per minute, oldest first; `now` lies in the last one.
    void setCounts(const QList<qint64> &counts, const QDateTime &now);
    const QList<qint64> &counts() const { return m_counts; }

    // "14:05: 12 lines" for the bar under `position`; empty elsewhere.
    QString toolTipAt(const QPoint &position) const;
    // "13:10", "13:20" ...: the time axis's labels as they are drawn now.
    QStringList timeLabels() const;

    // The top of the count axis and the step between its labels for the
    // highest count: a step of 1, 2 or 5 times a power of ten and at most four
    // steps (37 gives {40, 10}, 41 gives {60, 20}); {1, 1} for no lines.
    static std::pair<qint64, qint64> countScale(qint64 highest);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct TimeLabel
    {
        int bar = 0; // the label stands at the start of this bar's minute
        QString text;
    };

    QRectF plotArea() const;
    QRectF barArea(int bar) const;
    int barAt(const QPoint &position) const;
    QDateTime minuteStart(int bar) const;
    QList<TimeLabel> placedTimeLabels() const;

    QList<qint64> m_counts;
    QDateTime m_now;
};

} // namespace Statistics
