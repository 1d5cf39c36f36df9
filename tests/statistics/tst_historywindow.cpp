// The history of a source or a port on the offscreen platform: the daily
// files read in the background, the lines per hour drawn with days on the
// time axis and the hour in the tooltip, the span changed from 7 to 30 days,
// and a window closed while it reads.
#include "statistics/historywindow.h"
#include "statistics/timechart.h"
#include "syslog/dailylog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Statistics::HistoryWindow;
using Statistics::TimeChart;

namespace {

const QDate today(2024, 3, 5);

QByteArray probe(const QByteArray &stamp, const QByteArray &source, int port)
{
    return "Tue " + stamp + " : gw >>Kernel.Warning<<DROP SRC=" + source +
           " DST=192.0.2.1 PROTO=TCP DPT=" + QByteArray::number(port) + "\r\n";
}

void writeDay(const QString &programDir, const QDate &date, const QByteArray &content)
{
    QDir(programDir).mkpath(QStringLiteral("logfiles"));
    QFile file(Syslog::dailyLogPath(programDir, date));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// The tooltips of all bars, left to right, without repeats.
QStringList barTips(const TimeChart *chart)
{
    QStringList tips;
    for (int x = 0; x < chart->width(); ++x) {
        const QString tip = chart->toolTipAt(QPoint(x, chart->height() / 2));
        if (!tip.isEmpty() && (tips.isEmpty() || tips.last() != tip))
            tips += tip;
    }
    return tips;
}

} // namespace

class TestHistoryWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawsLinesPerHour();
    void closingWhileReading();
};

void TestHistoryWindow::drawsLinesPerHour()
{
    QTemporaryDir dir;
    writeDay(dir.path(), today,
             probe("05.03.2024 14:05:09", "203.0.113.5", 22) +
                 probe("05.03.2024 14:59:00", "203.0.113.5", 23) +
                 probe("05.03.2024 15:00:00", "198.51.100.7", 22));
    writeDay(dir.path(), today.addDays(-20), probe("14.02.2024 08:00:00", "203.0.113.5", 22));

    HistoryWindow window(dir.path(), today, "SRC=203.0.113.5");
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QSignalSpy shown(&window, &HistoryWindow::countsShown);
    window.resize(1200, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("History of source 203.0.113.5"));
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);

    auto *chart = window.findChild<TimeChart *>(QStringLiteral("HistoryChart"));
    auto *status = window.findChild<QLabel *>(QStringLiteral("HistoryStatus"));
    QCOMPARE(chart->counts().size(), 7 * 24);
    QCOMPARE(chart->counts()[6 * 24 + 14], 2);
    QCOMPARE(status->text(), QStringLiteral("2 lines in the last 7 days, from 1 daily file."));
    const QStringList tips = barTips(chart);
    QCOMPARE(tips.size(), 7 * 24);
    QCOMPARE(tips.first(), QStringLiteral("Wed 28 Feb 00:00: 0 lines"));
    QCOMPARE(tips[6 * 24 + 14], QStringLiteral("Tue 5 Mar 14:00: 2 lines"));
    // The time axis names days (or hours of them when wide enough).
    QVERIFY2(chart->timeLabels().contains(QStringLiteral("5 Mar")) ||
                 chart->timeLabels().contains(QStringLiteral("00:00")),
             qPrintable(chart->timeLabels().join(u' ')));

    // 30 days reach the earlier file.
    window.findChild<QComboBox *>(QStringLiteral("HistorySpan"))->setCurrentIndex(1);
    QCOMPARE(window.days(), 30);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 10000);
    QCOMPARE(chart->counts().size(), 30 * 24);
    QCOMPARE(status->text(), QStringLiteral("3 lines in the last 30 days, from 2 daily files."));
    QVERIFY2(chart->timeLabels().size() >= 2, qPrintable(chart->timeLabels().join(u' ')));
    for (const QString &label : chart->timeLabels())
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ [A-Z][a-z][a-z]$")).match(label).hasMatch(),
                 qPrintable(label));

    // A port's history.
    HistoryWindow port(dir.path(), today, "DPT=22");
    port.setAttribute(Qt::WA_DeleteOnClose, false);
    QSignalSpy portShown(&port, &HistoryWindow::countsShown);
    QTRY_COMPARE_WITH_TIMEOUT(portShown.size(), 1, 10000);
    QCOMPARE(port.windowTitle(), QStringLiteral("History of port 22"));
    QCOMPARE(port.findChild<TimeChart *>(QStringLiteral("HistoryChart"))->counts()[6 * 24 + 15], 1);
}

// Closing stops the reading: the window goes (it deletes itself) and no
// thread is left behind.
void TestHistoryWindow::closingWhileReading()
{
    QTemporaryDir dir;
    QByteArray day;
    for (int i = 0; i < 100000; ++i)
        day += probe("05.03.2024 10:00:00", "203.0.113.5", 22);
    for (int back = 0; back < 5; ++back)
        writeDay(dir.path(), today.addDays(-back), day);

    auto *window = new HistoryWindow(dir.path(), today, "DPT=22");
    QSignalSpy destroyed(window, &QObject::destroyed);
    window->show();
    QVERIFY(window->isReading());
    QVERIFY(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(destroyed.size(), 1);
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
