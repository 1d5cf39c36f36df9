// The balloons for new lines and alerts through one throttle, with the
// port-scan tick and thresholds from corvane.ini.
#include "engine/alerts.h"
#include "settings/inisettings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Each test slot gets a new temporary directory and an empty corvane.ini from init(), and every
// Alerts built here reads its time from m_now, so a test moves time by assigning m_now instead of
// sleeping.
class TestAlerts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void hintsThrottled();
    void portScanAlert_data();
    void portScanAlert();
    void tickIsStored();
    void scanCountsEveryPort_data();
    void scanCountsEveryPort();
    void scanNamesItsLocation();
    void growthFromAnotherRunMakesNoBalloon();
    void nextScanComesAfterTheLastGrowth();

private:
    std::unique_ptr<Engine::Alerts> makeAlerts();

    std::unique_ptr<QTemporaryDir> m_dir;
    // Reads and writes corvane.ini in m_dir; tests pass its pointer to each Alerts, so settings
    // changed by one Alerts can be saved and read back through it.
    std::unique_ptr<Settings::IniSettings> m_settings;
    // The value every clock lambda returns; the tests treat it as milliseconds, as the ten-minute
    // step in nextScanComesAfterTheLastGrowth shows.
    qint64 m_now = 0;
    // What the view-hint callback returns; hintsThrottled sets it false to show that no hint
    // balloon is sent then.
    bool m_viewHint = true;
};

namespace {

// The throttle interval handed to each Alerts; hintsThrottled sets m_now to exactly this value to
// let one full interval pass after the balloon at time 0.
constexpr qint64 interval = 200;

// Builds one dropped-packet line from the same source for destination port `port`, so each
// distinct port counts as one more port in that source's scan.
QByteArray scanLine(int port)
{
    return "DROP IN=ppp0 SRC=203.0.113.9 DST=192.0.2.1 PROTO=TCP SPT=5000 DPT=" + QByteArray::number(port) +
           ' ';
}

} // namespace

// QtTest calls this before every test function, so no case sees another's settings file, clock or
// view hint.
void TestAlerts::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<Settings::IniSettings>(m_dir->filePath(QStringLiteral("corvane.ini")));
    m_now = 0;
    m_viewHint = true;
}

// The first lines at time 0 give a balloon at once; lines arriving before one interval has passed
// are held and then shown as a single balloon naming the newest line and counting the others.
void TestAlerts::hintsThrottled()
{
    Engine::Alerts alerts(
        m_settings.get(), [this] { return m_now; }, interval);
    alerts.setViewHint([this] { return m_viewHint; });
    alerts.loadSettings();
    QSignalSpy balloons(&alerts, &Engine::Alerts::balloonDue);

    // Nothing has been shown yet, so the balloon comes at once, with the title and then the line
    // after a carriage return.
    alerts.linesReceived({"first"});
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(balloons.last().at(0).toByteArray(), QByteArray("Corvane hint"));
    QCOMPARE(balloons.last().at(1).toByteArray(), QByteArray("New message from your router\rfirst"));

    // Same clock value as the first balloon: these three lines are held, not shown.
    alerts.linesReceived({"second", "third"});
    alerts.linesReceived({"fourth"});
    QCOMPARE(balloons.size(), 1);
    m_now = interval;
    // wait() runs the event loop so the held balloon can be sent now that the clock reads one
    // interval past the first.
    QVERIFY(balloons.wait(5000));
    // Of "second", "third" and "fourth" only the newest is named; the other two become "+ 2 more".
    QCOMPARE(balloons.last().at(1).toByteArray(),
             QByteArray("New message from your router\rfourth\r+ 2 more"));

    // With the hint turned off no balloon follows, even ten intervals later.
    m_viewHint = false;
    m_now = 10 * interval;
    alerts.linesReceived({"unticked"});
    QCOMPARE(balloons.size(), 2);
}

// Each row gives ini lines under [General], how many distinct ports one batch scans, and the
// expected alert text. Without settings the threshold is 10, so 10 ports alert and 9 do not;
// PortScanPorts=5 lowers it, a negative value leaves 10 in force, and AlertOnPortScans=false keeps
// even 20 ports silent.
void TestAlerts::portScanAlert_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("ports");
    QTest::addColumn<QByteArray>("alert"); // empty: none

    QTest::newRow("defaults") << QByteArray() << 10 << QByteArray("Port scan from 203.0.113.9 (10 ports)");
    QTest::newRow("nine ports") << QByteArray() << 9 << QByteArray();
    QTest::newRow("own threshold") << QByteArray("PortScanPorts=5\n") << 5
                                   << QByteArray("Port scan from 203.0.113.9 (5 ports)");
    QTest::newRow("bad threshold keeps default")
        << QByteArray("PortScanPorts=-2\n") << 10 << QByteArray("Port scan from 203.0.113.9 (10 ports)");
    QTest::newRow("unticked") << QByteArray("AlertOnPortScans=false\n") << 20 << QByteArray();
}

void TestAlerts::portScanAlert()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, ports);
    QFETCH(QByteArray, alert);
    QFile file(m_settings->path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The row's lines are written straight into the file and load() reads them, so loadSettings
    // below picks them up.
    file.write("[General]\n" + ini);
    file.close();
    m_settings->load();
    // With the hint off the scan lines give no hint balloon, so any balloon counted is the
    // alert's.
    m_viewHint = false;

    Engine::Alerts alerts(
        m_settings.get(), [this] { return m_now; }, interval);
    alerts.setViewHint([this] { return m_viewHint; });
    alerts.loadSettings();
    QSignalSpy balloons(&alerts, &Engine::Alerts::balloonDue);
    QList<QByteArray> lines;
    // All ports go in one linesReceived call, so the alert reports the full count at once.
    for (int port = 1; port <= ports; ++port)
        lines += scanLine(port);
    alerts.linesReceived(lines);

    if (alert.isEmpty()) {
        QCOMPARE(balloons.size(), 0);
        return;
    }
    QCOMPARE(balloons.size(), 1);
    // The alert title differs from the "Corvane hint" title of the new-line balloon.
    QCOMPARE(balloons.first().at(0).toByteArray(), QByteArray("Corvane alert"));
    QCOMPARE(balloons.first().at(1).toByteArray(), alert);
}

// setPortScanAlerts writes into the shared IniSettings; after save() a separate IniSettings on the
// same path and a new Alerts read the changed value back.
void TestAlerts::tickIsStored()
{
    Engine::Alerts alerts(
        m_settings.get(), [this] { return m_now; }, interval);
    alerts.setViewHint([this] { return m_viewHint; });
    alerts.loadSettings();
    // The tick is on with an empty settings file.
    QVERIFY(alerts.portScanAlerts());
    alerts.setPortScanAlerts(false);
    m_settings->save();

    Settings::IniSettings reread(m_settings->path());
    reread.load();
    Engine::Alerts again(
        &reread, [] { return qint64(0); }, interval);
    again.loadSettings();
    QVERIFY(!again.portScanAlerts());
}

// Builds an Alerts on the shared clock with the view hint always off, so the balloons counted by
// callers come only from alerts; the settings are the defaults init() left.
std::unique_ptr<Engine::Alerts> TestAlerts::makeAlerts()
{
    auto alerts = std::make_unique<Engine::Alerts>(
        m_settings.get(), [this] { return m_now; }, interval);
    alerts->setViewHint([] { return false; });
    alerts->loadSettings();
    return alerts;
}

// A scan of 20 ports is a scan of 20 ports, whether its lines arrive together
// or in turns: one balloon, and the scan's growth reported without one.
void TestAlerts::scanCountsEveryPort_data()
{
    QTest::addColumn<QList<int>>("batches"); // ports in each batch, numbered on
    QTest::addColumn<QByteArray>("balloon");
    QTest::addColumn<QList<int>>("growth"); // the port counts reported after the alert

    // 20 ports in one call: one alert with all 20 and no growth. 10 then 10: the alert at the
    // threshold, then growth to 20. 12, 3, 5: the alert at 12, then the next two batches reported
    // together as one growth to 20, not as 15 and 20.
    QTest::newRow("one batch") << QList<int>{20} << QByteArray("Port scan from 203.0.113.9 (20 ports)")
                               << QList<int>{};
    QTest::newRow("two batches") << QList<int>{10, 10} << QByteArray("Port scan from 203.0.113.9 (10 ports)")
                                 << QList<int>{20};
    QTest::newRow("growth gathered") << QList<int>{12, 3, 5}
                                     << QByteArray("Port scan from 203.0.113.9 (12 ports)") << QList<int>{20};
}

void TestAlerts::scanCountsEveryPort()
{
    // The port counter runs across batches, so every line in every batch is a new port.
    QFETCH(QList<int>, batches);
    QFETCH(QByteArray, balloon);
    QFETCH(QList<int>, growth);
    const auto alerts = makeAlerts();
    QSignalSpy balloons(alerts.get(), &Engine::Alerts::balloonDue);
    QSignalSpy raised(alerts.get(), &Engine::Alerts::alertRaised);

    int port = 0;
    for (const int count : batches) {
        QList<QByteArray> lines;
        for (int i = 0; i < count; ++i)
            lines += scanLine(++port);
        alerts->linesReceived(lines);
    }
    // Only the first alert is raised while the lines are handled; growth has not been reported
    // yet.
    QCOMPARE(raised.size(), 1);
    // Growth is sent later from the event loop, so up to three growth intervals of real time are
    // allowed for it.
    QTRY_COMPARE_WITH_TIMEOUT(raised.size(), 1 + growth.size(), 3 * Engine::Alerts::growthIntervalMs);
    QList<int> grown;
    for (qsizetype i = 1; i < raised.size(); ++i) {
        const auto alert = raised.at(i).at(0).value<Engine::Alert>();
        // Every alert after the first is marked growing and repeats the scan's text with its new
        // total.
        QVERIFY(alert.growing);
        QCOMPARE(alert.text, "Port scan from 203.0.113.9 (" + QByteArray::number(alert.ports) + " ports)");
        grown += alert.ports;
    }
    QCOMPARE(grown, growth);
    // The growth alerts make no balloon; the one balloon carries the count from the moment the
    // threshold was first reached.
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(balloons.first().at(1).toByteArray(), balloon);
}

// The locator is asked once, with the scanning source's address, and its text goes into
// Alert::location and, after a carriage return, into the balloon.
void TestAlerts::scanNamesItsLocation()
{
    const auto alerts = makeAlerts();
    QList<QByteArray> asked;
    alerts->setLocator([&asked](const QByteArray &source) {
        asked += source;
        return QByteArray("Germany (DE), AS12306 Plus.line AG");
    });
    QSignalSpy balloons(alerts.get(), &Engine::Alerts::balloonDue);
    QSignalSpy raised(alerts.get(), &Engine::Alerts::alertRaised);
    QList<QByteArray> lines;
    for (int port = 1; port <= 10; ++port)
        lines += scanLine(port);
    alerts->linesReceived(lines);

    QCOMPARE(asked, QList<QByteArray>{"203.0.113.9"});
    QCOMPARE(raised.first().at(0).value<Engine::Alert>().location,
             QByteArray("Germany (DE), AS12306 Plus.line AG"));
    QCOMPARE(balloons.first().at(1).toByteArray(),
             QByteArray("Port scan from 203.0.113.9 (10 ports)\rGermany (DE), AS12306 Plus.line AG"));
}

// An alert handed to raise() with growing set is emitted as alertRaised but gives no balloon.
void TestAlerts::growthFromAnotherRunMakesNoBalloon()
{
    const auto alerts = makeAlerts();
    QSignalSpy balloons(alerts.get(), &Engine::Alerts::balloonDue);
    QSignalSpy raised(alerts.get(), &Engine::Alerts::alertRaised);
    Engine::Alert grown;
    grown.text = "Port scan from 203.0.113.9 (30 ports)";
    grown.source = "203.0.113.9";
    grown.ports = 30;
    grown.growing = true;
    alerts->raise(grown);
    QCOMPARE(raised.size(), 1);
    QCOMPARE(balloons.size(), 0);
}

// A source scanning again after its quiet time: the growth of its first
// scan that waited is reported before the new scan's alert.
void TestAlerts::nextScanComesAfterTheLastGrowth()
{
    const auto alerts = makeAlerts();
    QSignalSpy raised(alerts.get(), &Engine::Alerts::alertRaised);
    const auto batch = [](int firstPort, int count) {
        QList<QByteArray> lines;
        for (int port = firstPort; port < firstPort + count; ++port)
            lines += scanLine(port);
        return lines;
    };
    // Ten ports raise the alert; the next five are growth to 15 that is held.
    alerts->linesReceived(batch(1, 10));
    alerts->linesReceived(batch(11, 5));
    // Ten minutes pass on the fake clock but no real time, so the growth timer has not fired and
    // the growth to 15 is still held.
    m_now += 10 * 60 * 1000;
    alerts->linesReceived(batch(100, 10));

    // Checked without waiting: the held growth has to be emitted during the third linesReceived
    // call, before the new scan's alert.
    QCOMPARE(raised.size(), 3);
    QList<std::pair<int, bool>> seen;
    for (const QList<QVariant> &signal : std::as_const(raised)) {
        const auto alert = signal.at(0).value<Engine::Alert>();
        seen.append({alert.ports, alert.growing});
    }
    const QList<std::pair<int, bool>> expected{{10, false}, {15, true}, {10, false}};
    QCOMPARE(seen, expected);
}

QTEST_GUILESS_MAIN(TestAlerts)
#include "tst_alerts.moc"
