// Lines per hour of one source or port over the daily files: the hour read
// from each line's stamp, the field matched as a token of its own, days
// without a file counting zero, and the count on its own thread, stopped at
// any time.
#include "history/hourlycounts.h"
#include "syslog/dailylog.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using History::HourlyCounts;
using History::HourlyRequest;
using History::HourlyResult;

namespace {

const QDate today(2024, 3, 5);

// Builds a line in the stored layout: weekday, the given stamp, " : ", the sender, the facility
// label, then the message and a CRLF end, so each row can vary only the stamp's format and
// padding.
QByteArray line(const QByteArray &stamp, const QByteArray &message)
{
    return "Tue " + stamp + " : gw >>Kernel.Warning<<" + message + "\r\n";
}

// Creates the logfiles directory before opening the day's file at the path dailyLogPath gives. A
// failing QVERIFY or QCOMPARE here returns only from this helper, and the calling test keeps
// running.
void writeDay(const QString &programDir, const QDate &date, const QByteArray &content)
{
    QDir(programDir).mkpath(QStringLiteral("logfiles"));
    QFile file(Syslog::dailyLogPath(programDir, date));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class TestHourlyCounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stampHour_data();
    void stampHour();
    void holdsField_data();
    void holdsField();
    void countsPerHourOverTheDays();
    void runsOnItsOwnThreadAndStops();
};

void TestHourlyCounts::stampHour_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("hour"); // -1: none

    QTest::newRow("24-hour") << line("05.03.2024 14:05:09", "x") << 14;
    QTest::newRow("one digit") << line("3/5/2024 9:05:09   ", "x") << 9;
    // In the 12-hour rows, 02 PM gives 14, 12 PM gives 12 and 12 AM gives 0.
    QTest::newRow("12-hour afternoon") << line("03/05/2024 02:05:09 PM", "x") << 14;
    QTest::newRow("12-hour noon") << line("03/05/2024 12:05:09 PM", "x") << 12;
    QTest::newRow("12-hour after midnight") << line("03/05/2024 12:05:09 AM", "x") << 0;
    // A date padded with spaces where the time would be stands for midnight, so the expected hour
    // is 0 and not "none".
    QTest::newRow("midnight: date alone") << line("05.03.2024          ", "x") << 0;
    // A colon followed by digits inside the message must not be taken for a stamp's time.
    QTest::newRow("colon only in the message") << QByteArray("no stamp here: 12:00") << -1;
    QTest::newRow("hour out of range") << line("05.03.2024 27:05:09", "x") << -1;
}

void TestHourlyCounts::stampHour()
{
    QFETCH(QByteArray, line);
    QFETCH(int, hour);
    const std::optional<int> read = History::stampHour(line);
    // value_or(-1) maps an empty optional onto the column's -1, so one int column covers both
    // found and missing hours.
    QCOMPARE(read.value_or(-1), hour);
}

void TestHourlyCounts::holdsField_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("holds");

    QTest::newRow("in the middle") << QByteArray("DROP SRC=203.0.113.5 DST=192.0.2.1") << true;
    QTest::newRow("at the end") << QByteArray("DROP SRC=203.0.113.5") << true;
    // The field must end at a blank or at the line's end: ".50" goes on past the ".5", so it is no
    // match.
    QTest::newRow("longer address") << QByteArray("DROP SRC=203.0.113.50 DST=1.2.3.4") << false;
    QTest::newRow("part of another token") << QByteArray("MACSRC=203.0.113.5 x") << false;
    // A bounded match later in the text still counts after an earlier one that failed because it
    // sat inside another token.
    QTest::newRow("second occurrence counts") << QByteArray("MACSRC=203.0.113.5 SRC=203.0.113.5 ") << true;
}

void TestHourlyCounts::holdsField()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, holds);
    QCOMPARE(History::holdsField(text, "SRC=203.0.113.5"), holds);
}

void TestHourlyCounts::countsPerHourOverTheDays()
{
    QTemporaryDir dir;
    writeDay(dir.path(), today,
             line("05.03.2024 00:10:00", "DROP SRC=203.0.113.5 DPT=22") +
                 line("05.03.2024 14:05:09", "DROP SRC=203.0.113.5 DPT=23") +
                 line("05.03.2024 14:59:59", "DROP SRC=203.0.113.50 DPT=22") +
                 line("05.03.2024 23:00:00", "DROP SRC=198.51.100.7 DPT=22"));
    // firstDay is today minus 6, so this file two days back is day index 4, and its 08:00 line
    // lands in counts[4 * 24 + 8].
    writeDay(dir.path(), today.addDays(-2), line("03.03.2024 08:00:00", "DROP SRC=203.0.113.5 DPT=80"));
    // Outside the week asked for.
    writeDay(dir.path(), today.addDays(-7), line("27.02.2024 08:00:00", "DROP SRC=203.0.113.5 DPT=80"));

    const auto count = [&](const QByteArray &field) {
        // The request is {program directory, last day, number of days, field}. With 7 days the
        // window runs from today minus 6 to today, which leaves the file from today minus 7
        // outside it.
        return History::countLinesPerHour({dir.path(), today, 7, field}, [] { return true; });
    };
    const HourlyResult source = count("SRC=203.0.113.5");
    QCOMPARE(source.firstDay, today.addDays(-6));
    QCOMPARE(source.counts.size(), 7 * 24);
    // Three lines: today's 00:10 and 14:05, and 08:00 two days back. The 14:59 line holds ".50"
    // and the 23:00 line another address, so neither counts.
    QCOMPARE(source.lines, 3);
    // Only today and today minus 2 have files inside the window. The five other days count zero
    // without adding to filesRead.
    QCOMPARE(source.filesRead, 2);
    QCOMPARE(source.counts[6 * 24 + 0], 1);
    QCOMPARE(source.counts[6 * 24 + 14], 1);
    QCOMPARE(source.counts[4 * 24 + 8], 1);

    const HourlyResult port = count("DPT=22");
    // Three lines: today's 00:10, 14:59 and 23:00. The 14:05 line is DPT=23, so hour 14 holds only
    // the 14:59 line.
    QCOMPARE(port.lines, 3);
    QCOMPARE(port.counts[6 * 24 + 14], 1);
    QCOMPARE(port.counts[6 * 24 + 23], 1);

    // No files at all: every hour zero.
    const HourlyResult none = History::countLinesPerHour(
        {dir.path() + QStringLiteral("/missing"), today, 30, "DPT=22"}, [] { return true; });
    // A directory without any files still gives a full 30 × 24 array of zeros.
    QCOMPARE(none.counts.size(), 30 * 24);
    QCOMPARE(none.lines, 0);
}

void TestHourlyCounts::runsOnItsOwnThreadAndStops()
{
    QTemporaryDir dir;
    QByteArray day;
    // All 20000 lines share today's hour 10, so the answer must be exactly 20000 in counts[6 * 24
    // + 10].
    for (int i = 0; i < 20000; ++i)
        day += line("05.03.2024 10:00:00", "DROP SRC=203.0.113.5 DPT=22");
    writeDay(dir.path(), today, day);

    HourlyCounts counts;
    QSignalSpy finished(&counts, &HourlyCounts::finished);
    // start returns at once and counts on its own thread, so isRunning is already true on the next
    // line.
    counts.start({dir.path(), today, 7, "DPT=22"});
    QVERIFY(counts.isRunning());
    QVERIFY(finished.wait(30000));
    QVERIFY(!counts.isRunning());
    // The result arrives as the signal's argument inside a QVariant, which needs HourlyResult
    // known to the meta-type system for value<HourlyResult>().
    QCOMPARE(finished.takeFirst().at(0).value<HourlyResult>().counts[6 * 24 + 10], 20000);

    // A stopped count says nothing more, even once its thread is done.
    counts.start({dir.path(), today, 30, "DPT=22"});
    // isRunning must turn false at once on cancel, even while the thread may still be reading.
    counts.cancel();
    QVERIFY(!counts.isRunning());
    // qWait spins the event loop, so a queued finished from the stopped thread would reach the spy
    // if it were sent.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 0);

    // A second start replaces the first: one answer, the second's.
    counts.start({dir.path(), today, 30, "DPT=22"});
    // DPT=23 matches none of the 20000 lines, so lines == 0 tells the second request's answer from
    // the first's.
    counts.start({dir.path(), today, 7, "DPT=23"});
    QVERIFY(finished.wait(30000));
    // A second wait after the first signal gives a late answer from the replaced request time to
    // arrive and be counted.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).value<HourlyResult>().lines, 0);
}

QTEST_GUILESS_MAIN(TestHourlyCounts)
#include "tst_hourlycounts.moc"
