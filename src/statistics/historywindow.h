#pragma once

#include "history/hourlycounts.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;

// The history of one source or one port: its lines per hour over the last 7
// or 30 days, read from the daily files on a thread of their own (see
// History::HourlyCounts) and drawn as a chart with axes and a tooltip. The
// window opens at once and says that it reads; choosing the other span reads
// again, and closing it stops the reading. Esc and Ctrl+W close it.
namespace Statistics {

class TimeChart;

class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int shortSpanDays = 7;
    static constexpr int longSpanDays = 30;

    // `field` as the lines hold it: "SRC=203.0.113.5" or "DPT=22". The days
    // end with `today`; the daily files lie in <programDir>/logfiles.
    HistoryWindow(QString programDir, QDate today, QByteArray field, QWidget *parent = nullptr);

    // 7 or 30; reads again when it changes.
    void setDays(int days);
    int days() const;
    bool isReading() const { return m_counts.isRunning(); }

    // "source 203.0.113.5", "port 22"
    static QString subjectText(const QByteArray &field);

Q_SIGNALS:
    // The chart shows the count of the span now chosen.
    void countsShown();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void read();
    void showCounts(const History::HourlyResult &result);

    const QString m_programDir;
    const QDate m_today;
    const QByteArray m_field;
    History::HourlyCounts m_counts;
    QComboBox *m_span = nullptr;
    QLabel *m_status = nullptr;
    TimeChart *m_chart = nullptr;
};

} // namespace Statistics
