/*
 * Builds the history window and drives its reading. The constructor lays out a span chooser, the
 * chart and a status line, then starts the first read. Each read shows a reading notice and starts
 * HourlyCounts with the program directory, today, the chosen days and the field. Its finished
 * signal lands in showCounts, which fills the chart and replaces the notice with a summary. A
 * change of span reads again, and closing cancels the reading before the window deletes itself.
 */
#include "statistics/historywindow.h"

#include "common/displaytext.h"
#include "statistics/timechart.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace Statistics {

HistoryWindow::HistoryWindow(QString programDir, QDate today, QByteArray field, QWidget *parent)
    : QWidget(parent, Qt::Window), m_programDir(std::move(programDir)), m_today(today),
      m_field(std::move(field))
{
    setObjectName(QStringLiteral("HistoryWindow"));
    // The window deletes itself when closed; closeEvent cancels the reading first.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("History of %1").arg(subjectText(m_field)));

    m_span = new QComboBox(this);
    m_span->setObjectName(QStringLiteral("HistorySpan"));
    // The item data holds the day count that days() returns.
    m_span->addItem(QStringLiteral("Last 7 days"), shortSpanDays);
    m_span->addItem(QStringLiteral("Last 30 days"), longSpanDays);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("HistoryStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_chart = new TimeChart(this);
    m_chart->setObjectName(QStringLiteral("HistoryChart"));
    m_chart->setEmptyText(QStringLiteral("No lines of %1 in these days").arg(subjectText(m_field)));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Lines per hour of %1:").arg(subjectText(m_field)), this));
    top->addWidget(m_span);
    top->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_chart, 1);
    layout->addWidget(m_status);
    const QFontMetrics metrics = fontMetrics();
    // Sized in characters and lines so it scales with the font: 120 average character widths by 24
    // line heights.
    resize(metrics.averageCharWidth() * 120, metrics.height() * 24);

    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
    // Every change of span, including one made by setDays, starts a fresh read.
    connect(m_span, &QComboBox::currentIndexChanged, this, &HistoryWindow::read);
    connect(&m_counts, &History::HourlyCounts::finished, this, &HistoryWindow::showCounts);
    read();
}

QString HistoryWindow::subjectText(const QByteArray &field)
{
    // Takes the value after the first '='. With no '=', indexOf gives -1 and mid(0) returns the
    // whole field.
    const QString value = Util::displayText(field.mid(field.indexOf('=') + 1));
    // Any field other than DPT= is called a source.
    return field.startsWith("DPT=") ? QStringLiteral("port ") + value : QStringLiteral("source ") + value;
}

void HistoryWindow::setDays(int days)
{
    // 30 or more picks the 30-day item and anything less the 7-day one, so setDays(14) shows 7
    // days. Choosing the index already shown emits no change and does not read again.
    m_span->setCurrentIndex(days >= longSpanDays ? 1 : 0);
}

int HistoryWindow::days() const
{
    return m_span->currentData().toInt();
}

void HistoryWindow::read()
{
    m_status->setText(QStringLiteral("Reading the daily files of the last %1 days…").arg(days()));
    m_counts.start({m_programDir, m_today, days(), m_field});
}

void HistoryWindow::showCounts(const History::HourlyResult &result)
{
    // The chart's time axis starts at midnight of result.firstDay.
    m_chart->setCounts(result.counts, QDateTime(result.firstDay, QTime(0, 0)), 60);
    // For example "1 line in the last 7 days, from 7 daily files."
    QString status = QStringLiteral("%1 %2 in the last %3 days, from %4 daily %5.")
                         .arg(result.lines)
                         .arg(result.lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                         .arg(days())
                         .arg(result.filesRead)
                         .arg(result.filesRead == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    // Notes from the reading are appended after the summary, each after a space.
    for (const QString &note : result.notes)
        status += u' ' + note;
    m_status->setText(status);
    Q_EMIT countsShown();
}

void HistoryWindow::closeEvent(QCloseEvent *event)
{
    // Cancelled before the base handling closes the window and, with WA_DeleteOnClose, deletes it.
    m_counts.cancel();
    QWidget::closeEvent(event);
}

} // namespace Statistics
