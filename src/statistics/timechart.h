#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <utility>

// Lines per stretch of time as bars, oldest at the left: per minute over the
// last hour in the statistics window, per hour over weeks in a history. A time
// axis names the bars as often as the labels fit (the wall-clock time every
// few minutes or hours, the day when a day is the step), a count axis stands
// at the left, and the tooltip gives a bar's time and count. Painted in the
// colours of the palette, so it reads in a dark palette as in a light one; its
// margins follow the font, so it reads at any scale.
namespace Statistics {

class TimeChart : public QWidget
{
    Q_OBJECT

public:
    explicit TimeChart(QWidget *parent = nullptr);

    // One count per bar of `barMinutes` (1 to 1440, dividing a day), oldest
    // first; the first bar starts at `firstBarStart` (local wall-clock time).
    void setCounts(const QList<qint64> &counts, const QDateTime &firstBarStart, int barMinutes = 1);
    // Per minute, `now` lying in the last one.
    void setMinuteCounts(const QList<qint64> &counts, const QDateTime &now);
    const QList<qint64> &counts() const { return m_counts; }
    // Said across the chart when every count is 0.
    void setEmptyText(const QString &text);

    // "14:05: 12 lines" for the bar under `position` (with the day before it,
    // "Tue 5 Mar 14:00: 12 lines", for bars of an hour or more); empty elsewhere.
    QString toolTipAt(const QPoint &position) const;
    // "13:10", "13:20" ... or "4 Mar", "5 Mar" ...: the labels as drawn now.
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
        int bar = 0; // the label stands at the start of this bar
        QString text;
    };

    QRectF plotArea() const;
    QRectF barArea(int bar) const;
    int barAt(const QPoint &position) const;
    QDateTime barStart(int bar) const;
    QString labelFormat() const;
    QList<TimeLabel> placedTimeLabels() const;

    QList<qint64> m_counts;
    QDateTime m_firstBarStart;
    int m_barMinutes = 1;
    QString m_emptyText = QStringLiteral("No lines");
};

} // namespace Statistics
