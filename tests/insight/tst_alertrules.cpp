// The alert rules with time injected: the fields a packet-filter line gives,
// port-scan detection and the balloon throttle.
#include "insight/balloonthrottle.h"
#include "insight/filterfields.h"
#include "insight/portscan.h"

#include <QtTest>

using Insight::BalloonKind;
using Insight::DueBalloon;

// Every rule is called with plain millisecond values, so no test waits on a real clock.
class TestAlertRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filterFields_data();
    void filterFields();
    void portScan_data();
    void portScan();
    void portScanForgetsStaleSources();
    void throttle_data();
    void throttle();
    void balloonBody();
};

void TestAlertRules::filterFields_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("source");
    // -1 stands for a missing or rejected port, because the result's port is optional.
    QTest::addColumn<int>("port"); // -1: none
    QTest::addColumn<QByteArray>("protocol");

    // The port comes from DPT=, not SPT=, and the protocol comes from PROTO=.
    QTest::newRow("router line") << QByteArray(
                                        "Tue 05.03.2024 14:05:09: router >>Kernel.Warning<<DROP IN=ppp0 "
                                        "SRC=203.0.113.7 DST=192.0.2.1 PROTO=TCP SPT=4000 DPT=22 ")
                                 << true << QByteArray("203.0.113.7") << 22 << QByteArray("TCP");
    // A token ending the line with no blank after it is still read. With no PROTO= the protocol is
    // empty.
    QTest::newRow("at the end, no blank")
        << QByteArray("SRC=10.0.0.1 DPT=65535") << true << QByteArray("10.0.0.1") << 65535 << QByteArray();
    // MACSRC= and XDPT= are not taken, so a token must begin a word.
    QTest::newRow("token inside a word") << QByteArray("MACSRC=aa:bb SRC=10.0.0.2 XDPT=9 DPT=80") << true
                                         << QByteArray("10.0.0.2") << 80 << QByteArray();
    // 65536 does not fit in 16 bits, so the port is dropped while the source is still found.
    QTest::newRow("port too large") << QByteArray("SRC=1.2.3.4 DPT=65536 ") << true << QByteArray("1.2.3.4")
                                    << -1 << QByteArray();
    QTest::newRow("port not digits") << QByteArray("SRC=1.2.3.4 DPT=8o ") << true << QByteArray("1.2.3.4")
                                     << -1 << QByteArray();
    QTest::newRow("empty port") << QByteArray("SRC=1.2.3.4 DPT= ") << true << QByteArray("1.2.3.4") << -1
                                << QByteArray();
    // Token names are matched in upper case only. With no SRC= the result is empty, as for the
    // plain line.
    QTest::newRow("lower case is no token")
        << QByteArray("src=1.2.3.4 dpt=80") << false << QByteArray() << -1 << QByteArray();
    QTest::newRow("plain line") << QByteArray("DHCP lease renewed") << false << QByteArray() << -1
                                << QByteArray();
    // A 60-byte source is cut to its first 45 bytes.
    QTest::newRow("long source cut") << QByteArray("SRC=" + QByteArray(60, 'a')) << true
                                     << QByteArray(45, 'a') << -1 << QByteArray();
}

void TestAlertRules::filterFields()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, found);
    QFETCH(QByteArray, source);
    QFETCH(int, port);
    QFETCH(QByteArray, protocol);

    const auto fields = Insight::readFilterFields(line);
    QCOMPARE(fields.has_value(), found);
    if (!fields)
        return;
    QCOMPARE(fields->source.toByteArray(), source);
    // The port is optional, and a missing one is mapped to -1 to compare with the data column.
    QCOMPARE(fields->port ? int(*fields->port) : -1, port);
    QCOMPARE(fields->protocol.toByteArray(), protocol);
}

void TestAlertRules::portScan_data()
{
    // Each hit: "source port seconds"; the alerts expected after each hit.
    QTest::addColumn<QStringList>("hits");
    // The index is the position of the hit in the list that raised the alert.
    QTest::addColumn<QStringList>("alerts"); // "index:text"

    QStringList tenPorts;
    for (int port = 1; port <= 10; ++port)
        tenPorts += QStringLiteral("a %1 %2").arg(port).arg(port);
    QTest::newRow("ten ports in ten seconds")
        << tenPorts << QStringList{QStringLiteral("9:Port scan from a (10 ports)")};

    QStringList nine = tenPorts.mid(0, 9);
    QTest::newRow("nine ports are no scan") << nine << QStringList();

    QStringList repeated = nine;
    // Port 9 again at 20 s leaves the number of distinct ports at 9.
    repeated += QStringLiteral("a 9 20");
    QTest::newRow("a port twice counts once") << repeated << QStringList();

    QStringList slow;
    for (int port = 1; port <= 10; ++port)
        slow += QStringLiteral("a %1 %2").arg(port).arg(port * 7);
    QTest::newRow("ten ports over 70 seconds") << slow << QStringList();

    QStringList edge = nine;
    // Port 1 at 1 s is 60 s older than this hit and no longer counts, which leaves 9 ports. A hit
    // exactly 60 s old is already outside the window.
    edge += QStringLiteral("a 10 61"); // port 1 at 1 s has left the window
    QTest::newRow("first port leaves the window") << edge << QStringList();

    QStringList quiet = tenPorts;
    for (int port = 11; port <= 20; ++port)
        quiet += QStringLiteral("a %1 %2").arg(port).arg(port);
    for (int port = 21; port <= 30; ++port)
        quiet += QStringLiteral("a %1 %2").arg(port).arg(600 + port);
    QStringList quietAlerts{QStringLiteral("9:Port scan from a (10 ports)")};
    for (int port = 11; port <= 20; ++port)
        quietAlerts += QStringLiteral("%1:+%2").arg(port - 1).arg(port);
    quietAlerts += QStringLiteral("29:Port scan from a (10 ports)");
    // Ports 11 to 20 each give a growing alert carrying the new count, at indices 10 to 19. After
    // a pause of over ten minutes, ports 21 to 30 at 621 to 630 s raise a fresh full alert at
    // index 29.
    QTest::newRow("one alert per ten minutes, growing meanwhile") << quiet << quietAlerts;

    QStringList again = tenPorts;
    again += QStringLiteral("a 3 30");
    again += QStringLiteral("a 11 31");
    again += QStringLiteral("a 11 32");
    // Port 3 at 30 s was already seen and gives nothing. Port 11 grows the scan once, and its
    // repeat at 32 s gives nothing.
    QTest::newRow("a port seen again does not grow the scan")
        << again << QStringList{QStringLiteral("9:Port scan from a (10 ports)"), QStringLiteral("11:+11")};

    QStringList wide = tenPorts;
    for (int port = 11; port <= 20; ++port)
        wide += QStringLiteral("a %1 %2").arg(port).arg(10);
    QStringList wideAlerts{QStringLiteral("9:Port scan from a (10 ports)")};
    for (int port = 11; port <= 20; ++port)
        wideAlerts += QStringLiteral("%1:+%2").arg(port - 1).arg(port);
    // Ten new ports all at 10 s still grow the scan one port at a time, up to 20.
    QTest::newRow("a 20-port scan counts 20") << wide << wideAlerts;

    QStringList twoSources;
    for (int port = 1; port <= 10; ++port) {
        twoSources += QStringLiteral("a %1 %2").arg(port).arg(port);
        twoSources += QStringLiteral("b %1 %2").arg(port).arg(port);
    }
    // With the hits interleaved, a reaches ten ports at index 18 and b at index 19, each with its
    // own count.
    QTest::newRow("sources counted apart") << twoSources
                                           << QStringList{QStringLiteral("18:Port scan from a (10 ports)"),
                                                          QStringLiteral("19:Port scan from b (10 ports)")};

    QStringList empty;
    for (int port = 1; port <= 12; ++port)
        empty += QStringLiteral("- %1 1").arg(port);
    // "-" becomes an empty source, and twelve ports from it give no alert.
    QTest::newRow("no source, no scan") << empty << QStringList();
}

void TestAlertRules::portScan()
{
    QFETCH(QStringList, hits);
    QFETCH(QStringList, alerts);

    Insight::PortScanDetector detector;
    QStringList seen;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const QStringList parts = hits[i].split(u' ');
        const QByteArray source = parts[0] == QLatin1String("-") ? QByteArray() : parts[0].toLatin1();
        // Seconds in the data are turned into the milliseconds that observe takes.
        if (const auto alert =
                detector.observe(source, quint16(parts[1].toInt()), parts[2].toLongLong() * 1000))
            seen += QString::number(i) + u':' +
                    (alert->growing ? u'+' + QString::number(alert->ports)
                                    : QString::fromLatin1(Insight::portScanAlertText(*alert)));
    }
    QCOMPARE(seen, alerts);
}

// A flood with a new source on every line must not keep them all: sources
// seen only before the window are forgotten, and the number stays capped.
void TestAlertRules::portScanForgetsStaleSources()
{
    // Gives a distinct 10.x.y.z address for each i up to 16777215.
    const auto address = [](int i) {
        return "10." + QByteArray::number(i / 65536) + '.' + QByteArray::number(i / 256 % 256) + '.' +
               QByteArray::number(i % 256);
    };
    Insight::PortScanDetector detector;
    for (int i = 0; i < 5000; ++i)
        detector.observe(address(i), 80, 0);
    for (int i = 5000; i < 10000; ++i)
        detector.observe(address(i), 80, 120'000);
    // The 5000 sources seen at 0 ms are gone once time reaches 120000 ms, which leaves exactly the
    // 5000 newer ones.
    QCOMPARE(detector.trackedSources(), 5000);

    Insight::PortScanDetector flooded;
    for (int i = 0; i < 70000; ++i)
        flooded.observe(address(i), 80, 0);
    // 70000 sources at the same moment are all inside the window, yet no more than 16384 are kept.
    QVERIFY(flooded.trackedSources() <= 16384);
}

void TestAlertRules::throttle_data()
{
    // Steps: "hint <text> <count> <ms>", "alert <text> <ms>" or "take <ms>";
    // what each take gives: "kind:newest+more" or "-".
    QTest::addColumn<QStringList>("steps");
    // "more" is the number of waiting lines beyond the newest one shown.
    QTest::addColumn<QStringList>("taken");

    // The first balloon is given at once, with nothing more.
    QTest::newRow("first at once") << QStringList{QStringLiteral("hint l1 1 0"), QStringLiteral("take 0")}
                                   << QStringList{QStringLiteral("hint:l1+0")};
    // The take at 200 ms is within 5000 ms of the first balloon, so nothing is given. At 5000 ms
    // the newest line, l5, comes with 3 more: 1 + 3 lines waiting, minus the one shown.
    QTest::newRow("burst waits, newest and count")
        << QStringList{QStringLiteral("hint l1 1 0"),   QStringLiteral("take 0"),
                       QStringLiteral("hint l2 1 100"), QStringLiteral("hint l5 3 200"),
                       QStringLiteral("take 200"),      QStringLiteral("take 5000")}
        << QStringList{QStringLiteral("hint:l1+0"), QStringLiteral("-"), QStringLiteral("hint:l5+3")};
    // One add with a count of 50 shows 1 line and 49 more.
    QTest::newRow("a batch at once") << QStringList{QStringLiteral("hint l50 50 0"), QStringLiteral("take 0")}
                                     << QStringList{QStringLiteral("hint:l50+49")};
    QTest::newRow("nothing waiting") << QStringList{QStringLiteral("take 0")}
                                     << QStringList{QStringLiteral("-")};
    // The alert added after l2 is given first. The take at 9999 ms is 4999 ms after that alert and
    // gives nothing. The hint waits until 10000 ms.
    QTest::newRow("alerts before hints")
        << QStringList{QStringLiteral("hint l1 1 0"),    QStringLiteral("take 0"),
                       QStringLiteral("hint l2 1 1000"), QStringLiteral("alert scan 2000"),
                       QStringLiteral("take 5000"),      QStringLiteral("take 9999"),
                       QStringLiteral("take 10000")}
        << QStringList{QStringLiteral("hint:l1+0"), QStringLiteral("alert:scan+0"), QStringLiteral("-"),
                       QStringLiteral("hint:l2+0")};
    // After a minute with no balloon, a new hint is given at once.
    QTest::newRow("quiet time then at once")
        << QStringList{QStringLiteral("hint l1 1 0"), QStringLiteral("take 0"),
                       QStringLiteral("hint l2 1 60000"), QStringLiteral("take 60000")}
        << QStringList{QStringLiteral("hint:l1+0"), QStringLiteral("hint:l2+0")};
    // A take at a time earlier than the last balloon gives at once instead of waiting.
    QTest::newRow("clock set back") << QStringList{QStringLiteral("hint l1 1 50000"),
                                                   QStringLiteral("take 50000"),
                                                   QStringLiteral("hint l2 1 0"), QStringLiteral("take 0")}
                                    << QStringList{QStringLiteral("hint:l1+0"), QStringLiteral("hint:l2+0")};
}

void TestAlertRules::throttle()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, taken);

    // 5000 is the least gap in milliseconds between two balloons that the rows above expect.
    Insight::BalloonThrottle throttle(5000);
    QStringList seen;
    for (const QString &step : steps) {
        const QStringList parts = step.split(u' ');
        if (parts[0] == QLatin1String("hint")) {
            throttle.add(BalloonKind::Hint, parts[1].toLatin1(), parts[2].toInt());
        } else if (parts[0] == QLatin1String("alert")) {
            // An alert is always added with a count of 1.
            throttle.add(BalloonKind::Alert, parts[1].toLatin1(), 1);
        } else {
            const qint64 now = parts[1].toLongLong();
            const auto due = throttle.take(now);
            if (!due) {
                seen += QStringLiteral("-");
                continue;
            }
            const QString kind =
                due->kind == BalloonKind::Alert ? QStringLiteral("alert") : QStringLiteral("hint");
            seen += kind + u':' + QString::fromLatin1(due->newest) + u'+' + QString::number(due->more);
        }
    }
    QCOMPARE(seen, taken);
}

void TestAlertRules::balloonBody()
{
    // With nothing more the body is just the line. Otherwise a CR and "+ N more" follow it.
    QCOMPARE(Insight::balloonBody(DueBalloon{BalloonKind::Hint, "line", 0}), QByteArray("line"));
    QCOMPARE(Insight::balloonBody(DueBalloon{BalloonKind::Hint, "line", 12}), QByteArray("line\r+ 12 more"));
}

QTEST_APPLESS_MAIN(TestAlertRules)
#include "tst_alertrules.moc"
