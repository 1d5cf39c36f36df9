// Counting the log since start: severities, senders, lines per minute and the
// busiest packet-filter sources and ports, with time injected.
#include "insight/statistics.h"

#include <QtTest>

using Insight::PortRow;
using Insight::SenderRow;
using Insight::SourceRow;

class TestStatistics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineParts_data();
    void lineParts();
    void severitiesAndSenders();
    void linesPerMinute_data();
    void linesPerMinute();
    void topSourcesAndPorts();
};

namespace {

QByteArray logLine(const QByteArray &host, const QByteArray &label, const QByteArray &text)
{
    return "Tue 05.03.2024 14:05:09  : " + host + " >>" + label + "<<" + text;
}

QByteArray filterLine(const QByteArray &source, int port)
{
    return logLine("router", "Kernel.Warning",
                   "DROP IN=ppp0 SRC=" + source + " DST=192.0.2.1 PROTO=TCP DPT=" + QByteArray::number(port) +
                       ' ');
}

constexpr qint64 minute = 60 * 1000;
constexpr qint64 start = 1'709'647'509'000; // 5 March 2024, 14:05:09 UTC

} // namespace

void TestStatistics::lineParts_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QByteArray>("sender");

    QTest::newRow("warning") << logLine("router", "Kernel.Warning", "x") << 4 << QByteArray("router");
    QTest::newRow("emergency, address sender")
        << logLine("192.168.1.1", "User.Emergency", "x") << 0 << QByteArray("192.168.1.1");
    QTest::newRow("debug") << logLine("r", "Local.Debug", "a: b >>Kernel.Error<<") << 7 << QByteArray("r");
    QTest::newRow("security facility has no severity")
        << logLine("r", "SECURITY1", "x") << 8 << QByteArray("r");
    QTest::newRow("empty label") << logLine("r", "", "x") << 8 << QByteArray("r");
    QTest::newRow("not a log line") << QByteArray("some text") << 8 << QByteArray();
}

void TestStatistics::lineParts()
{
    QFETCH(QByteArray, line);
    QFETCH(int, severity);
    QFETCH(QByteArray, sender);
    QCOMPARE(Insight::lineSeverity(line), severity);
    QCOMPARE(Insight::lineSender(line), sender);
}

void TestStatistics::severitiesAndSenders()
{
    Insight::Statistics statistics;
    statistics.addLine(logLine("router", "Kernel.Warning", "a"), start);
    statistics.addLine(logLine("router", "Kernel.Warning", "b"), start);
    statistics.addLine(logLine("nas", "User.Error", "c"), start);
    statistics.addLine(logLine("ap", "SECURITY1", "d"), start);

    QCOMPARE(statistics.totalLines(), 4);
    const std::array<qint64, 9> expected{0, 0, 0, 1, 2, 0, 0, 0, 1};
    QCOMPARE(statistics.linesPerSeverity(), expected);
    QCOMPARE(Insight::severityName(4), QByteArray("Warning"));
    QCOMPARE(Insight::severityName(8), QByteArray("(none)"));
    QCOMPARE(statistics.senders(), (QList<SenderRow>{{"router", 2}, {"ap", 1}, {"nas", 1}}));
}

void TestStatistics::linesPerMinute_data()
{
    // Lines at these minutes after start; the count asked at `at` minutes.
    QTest::addColumn<QList<int>>("lineMinutes");
    QTest::addColumn<int>("at");
    QTest::addColumn<QList<int>>("lastFive"); // the last five minutes, oldest first
    QTest::addColumn<int>("hourTotal");

    QTest::newRow("one minute") << QList<int>{0, 0, 0} << 0 << QList<int>{0, 0, 0, 0, 3} << 3;
    QTest::newRow("quiet minutes count zero") << QList<int>{0, 0, 3} << 4 << QList<int>{2, 0, 0, 1, 0} << 3;
    QTest::newRow("older than an hour drops out")
        << QList<int>{0, 30, 61} << 61 << QList<int>{0, 0, 0, 0, 1} << 2;
    QTest::newRow("a long pause clears all")
        << QList<int>{0, 1, 200} << 200 << QList<int>{0, 0, 0, 0, 1} << 1;
    QTest::newRow("asked later than the last line")
        << QList<int>{0, 1} << 90 << QList<int>{0, 0, 0, 0, 0} << 0;
}

void TestStatistics::linesPerMinute()
{
    QFETCH(QList<int>, lineMinutes);
    QFETCH(int, at);
    QFETCH(QList<int>, lastFive);
    QFETCH(int, hourTotal);

    Insight::Statistics statistics;
    for (int m : lineMinutes)
        statistics.addLine(logLine("r", "User.Info", "x"), start + m * minute);
    const QList<qint64> counts = statistics.linesPerMinute(start + at * minute);
    QCOMPARE(counts.size(), 60);
    QList<int> tail;
    for (qint64 count : counts.mid(55))
        tail += int(count);
    QCOMPARE(tail, lastFive);
    QCOMPARE(std::accumulate(counts.begin(), counts.end(), qint64(0)), qint64(hourTotal));
}

void TestStatistics::topSourcesAndPorts()
{
    Insight::Statistics statistics;
    // Source i sends i + 1 lines to port 1000 + i, the last one at start + i s.
    for (int i = 0; i < 12; ++i) {
        for (int n = 0; n <= i; ++n)
            statistics.addLine(filterLine("10.0.0." + QByteArray::number(i), 1000 + i), start + i * 1000);
    }
    statistics.addLine(filterLine("10.0.0.0", 1011), start + 50'000);
    statistics.addLine(logLine("router", "User.Info", "no fields"), start);

    const QList<SourceRow> sources = statistics.topSources();
    QCOMPARE(sources.size(), 10);
    QCOMPARE(sources.first(), (SourceRow{"10.0.0.11", 12, start + 11'000}));
    QCOMPARE(sources.last(), (SourceRow{"10.0.0.2", 3, start + 2'000}));
    // Two lines each: the more recent first.
    QCOMPARE(statistics.topSources(12).mid(10),
             (QList<SourceRow>{{"10.0.0.0", 2, start + 50'000}, {"10.0.0.1", 2, start + 1'000}}));

    const QList<PortRow> ports = statistics.topPorts(3);
    QCOMPARE(ports, (QList<PortRow>{{1011, 13}, {1010, 11}, {1009, 10}}));
    QCOMPARE(statistics.topPorts(100).size(), 12);
}

QTEST_APPLESS_MAIN(TestStatistics)
#include "tst_statistics.moc"
