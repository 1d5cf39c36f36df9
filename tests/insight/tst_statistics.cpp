// Counting the log since start: severities, senders, lines per minute and the
// busiest packet-filter sources (with the profile of their probes) and ports,
// with time injected.
#include "insight/statistics.h"

#include <QtTest>

using Insight::PortRow;
using Insight::SenderRow;
using Insight::SourceRow;

// Each slot builds its own Statistics from the same fixed start and passes every line's time to
// addLine, so no result depends on the wall clock or on another slot's lines.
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
    void sourceProfiles();
};

namespace {

// Builds a line in the shape that lineSeverity and lineSender are expected to split: host before "
// >>", the facility.severity label between ">>" and "<<", then free text. The timestamp text never
// changes because each test passes the line's time to addLine on its own.
QByteArray logLine(const QByteArray &host, const QByteArray &label, const QByteArray &text)
{
    return "Tue 05.03.2024 14:05:09  : " + host + " >>" + label + "<<" + text;
}

// A router kernel warning carrying the SRC= and DPT= fields that topSources and topPorts count,
// with a fixed destination and protocol.
QByteArray filterLine(const QByteArray &source, int port)
{
    return logLine("router", "Kernel.Warning",
                   "DROP IN=ppp0 SRC=" + source + " DST=192.0.2.1 PROTO=TCP DPT=" + QByteArray::number(port) +
                       ' ');
}

// Milliseconds, the unit of every time given to addLine and linesPerMinute.
constexpr qint64 minute = 60 * 1000;
constexpr qint64 start = 1'709'647'509'000; // 5 March 2024, 14:05:09 UTC

// "10.0.0.11 12 +11000": a row's source, count and last line after start.
QList<QByteArray> described(const QList<SourceRow> &rows)
{
    QList<QByteArray> texts;
    for (const SourceRow &row : rows)
        texts += row.source + ' ' + QByteArray::number(row.count) + " +" +
                 QByteArray::number(row.lastSeenMs - start);
    return texts;
}

} // namespace

// The expected severities follow the syslog numbering (Emergency 0, Warning 4, Debug 7), and 8
// stands for a line without a severity.
void TestStatistics::lineParts_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QByteArray>("sender");

    QTest::newRow("warning") << logLine("router", "Kernel.Warning", "x") << 4 << QByteArray("router");
    QTest::newRow("emergency, address sender")
        << logLine("192.168.1.1", "User.Emergency", "x") << 0 << QByteArray("192.168.1.1");
    // The text holds a second ">>Kernel.Error<<"; the expected 7 shows that only the first label
    // counts.
    QTest::newRow("debug") << logLine("r", "Local.Debug", "a: b >>Kernel.Error<<") << 7 << QByteArray("r");
    QTest::newRow("security facility has no severity")
        << logLine("r", "SECURITY1", "x") << 8 << QByteArray("r");
    QTest::newRow("empty label") << logLine("r", "", "x") << 8 << QByteArray("r");
    // Text without the host and label shape gives no severity and an empty sender rather than an
    // error.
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
    Insight::Statistics statistics(start);
    statistics.addLine(logLine("router", "Kernel.Warning", "a"), start);
    statistics.addLine(logLine("router", "Kernel.Warning", "b"), start);
    statistics.addLine(logLine("nas", "User.Error", "c"), start);
    statistics.addLine(logLine("ap", "SECURITY1", "d"), start);

    QCOMPARE(statistics.sinceMs(), start);
    QCOMPARE(statistics.totalLines(), 4);
    // Indexed by severity: one User.Error at 3, two Warnings at 4 and the SECURITY1 line at 8, so
    // the nine slots add up to totalLines.
    const std::array<qint64, 9> expected{0, 0, 0, 1, 2, 0, 0, 0, 1};
    QCOMPARE(statistics.linesPerSeverity(), expected);
    QCOMPARE(Insight::severityName(4), QByteArray("Warning"));
    QCOMPARE(Insight::severityName(8), QByteArray("(none)"));
    // Senders come by count, highest first; "ap" and "nas" tie at one line and appear in byte
    // order of the name.
    QCOMPARE(statistics.senders(), (QList<SenderRow>{{"router", 2}, {"ap", 1}, {"nas", 1}}));
}

void TestStatistics::linesPerMinute_data()
{
    // Lines at these minutes after start; the count asked at `at` minutes.
    QTest::addColumn<QList<int>>("lineMinutes");
    QTest::addColumn<int>("at");
    QTest::addColumn<QList<int>>("lastFive"); // the last five minutes, oldest first
    QTest::addColumn<int>("hourTotal");

    // All three lines fall in minute 0, which is also the minute asked for, so they fill the
    // newest slot.
    QTest::newRow("one minute") << QList<int>{0, 0, 0} << 0 << QList<int>{0, 0, 0, 0, 3} << 3;
    // Asked at minute 4, the last five slots are minutes 0 to 4: two lines at 0, none at 1 and 2,
    // one at 3, none at 4.
    QTest::newRow("quiet minutes count zero") << QList<int>{0, 0, 3} << 4 << QList<int>{2, 0, 0, 1, 0} << 3;
    // Asked at minute 61, the sixty slots cover minutes 2 to 61, so the line at minute 0 is gone
    // and 2 remain.
    QTest::newRow("older than an hour drops out")
        << QList<int>{0, 30, 61} << 61 << QList<int>{0, 0, 0, 0, 1} << 2;
    // Only the line at minute 200 lies within the hour before minute 200; the earlier ones no
    // longer count.
    QTest::newRow("a long pause clears all")
        << QList<int>{0, 1, 200} << 200 << QList<int>{0, 0, 0, 0, 1} << 1;
    // At minute 90 the window starts at minute 31, so the lines at 0 and 1 fall outside and every
    // slot is zero.
    QTest::newRow("asked later than the last line")
        << QList<int>{0, 1} << 90 << QList<int>{0, 0, 0, 0, 0} << 0;
}

void TestStatistics::linesPerMinute()
{
    QFETCH(QList<int>, lineMinutes);
    QFETCH(int, at);
    QFETCH(QList<int>, lastFive);
    QFETCH(int, hourTotal);

    Insight::Statistics statistics(start);
    for (int m : lineMinutes)
        statistics.addLine(logLine("r", "User.Info", "x"), start + m * minute);
    // The list always has 60 entries, oldest first, and its last entry is the minute that contains
    // the time asked for.
    const QList<qint64> counts = statistics.linesPerMinute(start + at * minute);
    QCOMPARE(counts.size(), 60);
    QList<int> tail;
    // mid(55) keeps the final five entries, the minutes up to and including `at`.
    for (qint64 count : counts.mid(55))
        tail += int(count);
    QCOMPARE(tail, lastFive);
    QCOMPARE(std::accumulate(counts.begin(), counts.end(), qint64(0)), qint64(hourTotal));
}

void TestStatistics::topSourcesAndPorts()
{
    Insight::Statistics statistics(start);
    // Source i sends i + 1 lines to port 1000 + i, the last one at start + i s.
    for (int i = 0; i < 12; ++i) {
        for (int n = 0; n <= i; ++n)
            statistics.addLine(filterLine("10.0.0." + QByteArray::number(i), 1000 + i), start + i * 1000);
    }
    statistics.addLine(filterLine("10.0.0.0", 1011), start + 50'000);
    // This line has no SRC= or DPT=, so it adds no source and no port; sourceCount stays 12.
    statistics.addLine(logLine("router", "User.Info", "no fields"), start);

    const QList<SourceRow> sources = statistics.topSources();
    // Without an argument topSources returns ten rows, even though twelve sources exist.
    QCOMPARE(sources.size(), 10);
    // Source 11 sent i + 1 = 12 lines, the last one at start + 11 s.
    QCOMPARE(described(sources).first(), "10.0.0.11 12 +11000");
    QCOMPARE(described(sources).last(), "10.0.0.2 3 +2000");
    // Two lines each: the more recent first.
    QCOMPARE(described(statistics.topSources(12).mid(10)),
             (QList<QByteArray>{"10.0.0.0 2 +50000", "10.0.0.1 2 +1000"}));
    // Counts every distinct source, not only those in the top rows.
    QCOMPARE(statistics.sourceCount(), 12);
    QCOMPARE(statistics.topSources(0).size(), 0);
    // One source asked for by its text: first and last seen.
    const std::optional<SourceRow> first = statistics.source("10.0.0.0");
    QVERIFY(first);
    QCOMPARE(first->count, 2);
    QCOMPARE(first->firstSeenMs, start);
    QCOMPARE(first->lastSeenMs, start + 50'000);
    QVERIFY(!statistics.source("10.0.0.99"));

    const QList<PortRow> ports = statistics.topPorts(3);
    // Port counts: 1011 gets 12 + 1 = 13, 1010 gets 11 and 1009 gets 10.
    QCOMPARE(ports, (QList<PortRow>{{1011, 13}, {1010, 11}, {1009, 10}}));
    // Asking for more ports than exist returns all twelve.
    QCOMPARE(statistics.topPorts(100).size(), 12);
}

// Each source keeps the profile of its own lines. Words before "PROTO=" (here
// a log prefix "FIN") are no flags.
void TestStatistics::sourceProfiles()
{
    Insight::Statistics statistics(start);
    const auto probe = [&statistics](const QByteArray &source, const QByteArray &rest, qint64 at) {
        statistics.addLine(logLine("router", "Kernel.Warning",
                                   "DROP FIN IN=ppp0 SRC=" + source + " DST=192.0.2.1 LEN=40 " + rest),
                           at);
    };
    // Ten SYN probes from one source to ports 1 to 10, a millisecond apart.
    for (int port = 1; port <= 10; ++port)
        probe("203.0.113.5", "PROTO=TCP SPT=4000 DPT=" + QByteArray::number(port) + " RES=0x00 SYN URGP=0 ",
              start + port);
    // URG, PSH and FIN together, sent a minute later to port 3389, bring this source to eleven
    // ports.
    probe("203.0.113.5", "PROTO=TCP SPT=4000 DPT=3389 RES=0x00 URG PSH FIN URGP=0 ", start + minute);
    probe("198.51.100.7", "PROTO=TCP SPT=443 DPT=50000 RES=0x00 ACK RST URGP=0 ", start);
    probe("198.51.100.7", "PROTO=TCP SPT=443 DPT=50001 RES=0x00 ACK RST URGP=0 ", start);
    probe("192.0.2.9", "PROTO=ICMP TYPE=8 CODE=0 ID=1 SEQ=1 ", start);
    probe("192.0.2.9", "PROTO=ICMP TYPE=8 CODE=0 ID=1 SEQ=2 ", start);
    // A drop line without PROTO= or a port still adds a source, but its profile has nothing to
    // summarise.
    statistics.addLine(logLine("router", "Kernel.Warning", "DROP SRC=192.0.2.44 LEN=40 "), start);

    QMap<QByteArray, Insight::ScanProfile> profiles;
    for (const SourceRow &row : statistics.topSources())
        profiles.insert(row.source, row.profile);
    QCOMPARE(profiles.size(), 4);
    // SYN to ten ports, XMAS to a risky one: 1 + risky + scan + stealth.
    QCOMPARE(profiles["203.0.113.5"].dangerLevel(), 4);
    // The summary lists the probe kinds, then the number of distinct ports, then the notable port
    // with its service.
    QCOMPARE(profiles["203.0.113.5"].summary(), "SYN, XMAS; 11 ports; port 3389 (Remote Desktop)");
    // Replies, no probes: kinds shown, no points.
    QCOMPARE(profiles["198.51.100.7"].dangerLevel(), 1);
    QCOMPARE(profiles["198.51.100.7"].summary(), "TCP other");
    // ICMP type 8 is an echo request, so both lines add up to a profile of "ping".
    QCOMPARE(profiles["192.0.2.9"].summary(), "ping");
    QCOMPARE(profiles["192.0.2.44"].summary(), "");
}

// No QCoreApplication is created, since the statistics code needs no event loop.
QTEST_APPLESS_MAIN(TestStatistics)
#include "tst_statistics.moc"
