// The IP monitor against a loopback check site: the start-up check and the
// periodic runs with their labels, pictures and history lines, Timer1, the
// worker's one-run-at-a-time rule, time-outs and the end during a fetch.
#include "common/error.h"
#include "httpfixture.h"
#include "ipcheck/bounds.h"
#include "ipcheck/ipmonitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <future>
#include <memory>

using namespace std::chrono_literals;

class TestIpMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checksAndRuns_data();
    void checksAndRuns();
    void checkingOffAtStartup();
    void backOnlineWritesAgain();
    void signalsFollowChanges();
    void runDuringWarningBox();
    void historyFailure();
    void markerFileStopsHistory();
    void throughProxy();
    void tickDuringFetchIsDropped();
    void checkSiteReadAtEachTick();
    void silentSiteTimesOut();
    void endDuringFetch();
    void hugeReplyIsOffline();
    void startupCheckEnded_data();
    void startupCheckEnded();
    void timerActivity_data();
    void timerActivity();
    void timerStartsRuns();
};

namespace {

const Util::RegionalFormats Formats{"%d.%m.%Y", "%H:%M:%S"};
const QDateTime Now(QDate(2013, 12, 24), QTime(14, 5, 9));

// The history file's content for these addresses, each stamped with Now.
QByteArray historyOf(const QList<QByteArray> &addresses)
{
    QByteArray content;
    for (const QByteArray &address : addresses)
        content += "IP: " + address + "-->24.12.2013 14:05:09\r\n";
    return content;
}

// A monitor as the window sets it up at start-up, with its check site on a
// loopback server and its controls as plain fields.
struct Setup
{
    QTemporaryDir dir;
    HttpFixture server;
    bool checking = true;
    QByteArray site = server.url();
    std::unique_ptr<IpCheck::IpMonitor> monitor;
    int warnings = 0;
    QByteArray labelAtWarning;

    Setup()
        : monitor(std::make_unique<IpCheck::IpMonitor>(
              dir.path(), [] { return Now; }, Formats))
    {
        monitor->setControls([this] { return checking; }, [this] { return site; });
        monitor->setMyIP("0.0.0.0");
    }

    void startup()
    {
        monitor->startupCheck([this] {
            ++warnings;
            labelAtWarning = monitor->statusText();
        });
    }

    // One periodic run, from the tick to its end.
    bool run()
    {
        monitor->tick();
        return QTest::qWaitFor([this] { return !monitor->isRunInProgress(); });
    }

    QString historyPath() const { return dir.filePath(QStringLiteral("ip_list.cfg")); }

    QByteArray history() const
    {
        QFile file(historyPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

const QByteArray Offline = "OFFLINE";
const QByteArray OfflineOrDown = "OFFLINE or the Test site is down";
const QByteArray CheckSite = "Your IP: Check your test site please";

} // namespace

void TestIpMonitor::checksAndRuns_data()
{
    QTest::addColumn<QByteArray>("response"); // a null response: the connection is refused
    QTest::addColumn<QByteArray>("startLabel");
    QTest::addColumn<int>("startIcon");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QByteArray>("startMyIP");
    QTest::addColumn<QList<QByteArray>>("startHistory");
    QTest::addColumn<QByteArray>("runLabel");
    QTest::addColumn<int>("runIcon");
    QTest::addColumn<QByteArray>("runMyIP");
    QTest::addColumn<QList<QByteArray>>("runHistory"); // written by two periodic runs

    const auto online = [](const char *tag, const QByteArray &body, const QByteArray &address) {
        QTest::newRow(tag) << HttpFixture::response(body) << "Your IP: " + address << 0 << false << address
                           << QList<QByteArray>{address} << "Your IP: " + address << 0 << address
                           << QList<QByteArray>{};
    };
    online("address", "203.0.113.7", "203.0.113.7");
    online("html page", "<html><body><p>ip=198.51.100.23</p></body></html>", "198.51.100.23");
    online("blanks before", "  192.0.2.1", "192.0.2.1");
    online("no range check", "999.999.999.999", "999.999.999.999");
    online("ipv6, digit first", "2001:db8::1", "2001:db8::1");

    QTest::newRow("line break") << HttpFixture::response("192.0.2.1\r\n")
                                << QByteArray("Your IP: 192.0.2.1\r\n") << 0 << false
                                << QByteArray("192.0.2.1\r\n") << QList<QByteArray>{"192.0.2.1\r\n"}
                                << QByteArray("Your IP: 192.0.2.1") << 0 << QByteArray("192.0.2.1")
                                << QList<QByteArray>{"192.0.2.1"};

    const auto noAddress = [](const char *tag, const QByteArray &body) {
        QTest::newRow(tag) << HttpFixture::response(body) << CheckSite << 1 << false << QByteArray("0.0.0.0")
                           << QList<QByteArray>{} << CheckSite << 1 << QByteArray("0.0.0.0")
                           << QList<QByteArray>{"", ""};
    };
    noAddress("letters", "abc");
    noAddress("glued to letters", "x192.0.2.1");
    noAddress("ipv6, letter first", "fe80::1");

    const auto offline = [](const char *tag, const QByteArray &response) {
        QTest::newRow(tag) << response << Offline << 1 << true << QByteArray("0.0.0.0") << QList<QByteArray>{}
                           << OfflineOrDown << 1 << QByteArray("0.0.0.0") << QList<QByteArray>{};
    };
    offline("empty reply", HttpFixture::response({}));
    offline("404", HttpFixture::response("203.0.113.7", "404 Not Found"));
    offline("500", HttpFixture::response("203.0.113.7", "500 Internal Server Error"));
    offline("301", HttpFixture::response({}, "301 Moved Permanently", "Location: /elsewhere\r\n"));
    offline("refused", QByteArray());

    QTest::newRow("0.0.0.0") << HttpFixture::response("0.0.0.0") << Offline << 1 << true
                             << QByteArray("0.0.0.0") << QList<QByteArray>{} << OfflineOrDown << 1
                             << QByteArray("0.0.0.0") << QList<QByteArray>{"0.0.0.0", "0.0.0.0"};
}

void TestIpMonitor::checksAndRuns()
{
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, startLabel);
    QFETCH(int, startIcon);
    QFETCH(bool, warned);
    QFETCH(QByteArray, startMyIP);
    QFETCH(QList<QByteArray>, startHistory);
    QFETCH(QByteArray, runLabel);
    QFETCH(int, runIcon);
    QFETCH(QByteArray, runMyIP);
    QFETCH(QList<QByteArray>, runHistory);

    Setup setup;
    RefusingPort refusing;
    if (response.isNull())
        setup.site = refusing.url();
    else
        setup.server.respondWith(response);

    setup.startup();
    QCOMPARE(setup.monitor->statusText(), startLabel);
    QCOMPARE(setup.monitor->iconIndex(), startIcon);
    QCOMPARE(setup.monitor->myIP(), startMyIP);
    QCOMPARE(setup.warnings, warned ? 1 : 0);
    QCOMPARE(setup.labelAtWarning, QByteArray()); // the box comes before the label
    QCOMPARE(setup.history(), historyOf(startHistory));

    for (int i = 0; i < 2; ++i) {
        QVERIFY(setup.run());
        QCOMPARE(setup.monitor->statusText(), runLabel);
        QCOMPARE(setup.monitor->iconIndex(), runIcon);
        QCOMPARE(setup.monitor->myIP(), runMyIP);
    }
    QCOMPARE(setup.history(), historyOf(startHistory + runHistory));
    QCOMPARE(setup.warnings, warned ? 1 : 0);
}

void TestIpMonitor::checkingOffAtStartup()
{
    Setup setup;
    setup.checking = false;
    setup.monitor->setTimerEnabled(false);
    setup.monitor->setInterval(IpCheck::intervalMilliseconds(60));
    setup.startup();
    QCOMPARE(setup.monitor->statusText(), QByteArray("Your IP: 0.0.0.0"));
    QCOMPARE(setup.monitor->iconIndex(), 0);
    QCOMPARE(setup.history(), historyOf({"0.0.0.0"}));
    QCOMPARE(setup.warnings, 0);
    QCOMPARE(setup.server.requestCount(), 0);
    QVERIFY(!setup.monitor->findChild<QTimer *>(QStringLiteral("Timer1"))->isActive());
}

void TestIpMonitor::backOnlineWritesAgain()
{
    Setup setup;
    setup.startup();
    setup.server.respondWith(HttpFixture::response({}, "500 Internal Server Error"));
    QVERIFY(setup.run());
    QCOMPARE(setup.monitor->statusText(), OfflineOrDown);
    setup.server.respondWith(HttpFixture::response("203.0.113.7"));
    QVERIFY(setup.run());
    QCOMPARE(setup.monitor->statusText(), QByteArray("Your IP: 203.0.113.7"));
    QCOMPARE(setup.monitor->iconIndex(), 0);
    QCOMPARE(setup.history(), historyOf({"203.0.113.7", "203.0.113.7"}));
}

void TestIpMonitor::signalsFollowChanges()
{
    Setup setup;
    QSignalSpy labels(setup.monitor.get(), &IpCheck::IpMonitor::statusTextChanged);
    QSignalSpy icons(setup.monitor.get(), &IpCheck::IpMonitor::iconIndexChanged);
    QSignalSpy addresses(setup.monitor.get(), &IpCheck::IpMonitor::myIpChanged);
    setup.startup();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0][0].toByteArray(), QByteArray("Your IP: 203.0.113.7"));
    QCOMPARE(icons.size(), 0);
    QCOMPARE(addresses.size(), 1);
    QCOMPARE(addresses[0][0].toByteArray(), QByteArray("203.0.113.7"));

    setup.server.respondWith(HttpFixture::response({}, "404 Not Found"));
    QVERIFY(setup.run());
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[1][0].toByteArray(), OfflineOrDown);
    QCOMPARE(icons.size(), 1);
    QCOMPARE(icons[0][0].toInt(), 1);
    QCOMPARE(addresses.size(), 2);
    QCOMPARE(addresses[1][0].toByteArray(), QByteArray("0.0.0.0"));
}

// The warning box's modal wait lets a tick run; the start-up outcome comes
// after it and leaves FMyIP as that run set it.
void TestIpMonitor::runDuringWarningBox()
{
    Setup setup;
    setup.server.respondWith(HttpFixture::response({}, "500 Internal Server Error"));
    bool ranInBox = false;
    setup.monitor->startupCheck([&] {
        setup.server.respondWith(HttpFixture::response("203.0.113.7"));
        ranInBox = setup.run();
        QCOMPARE(setup.monitor->statusText(), QByteArray("Your IP: 203.0.113.7"));
    });
    QVERIFY(ranInBox);
    QCOMPARE(setup.monitor->statusText(), Offline);
    QCOMPARE(setup.monitor->iconIndex(), 1);
    QCOMPARE(setup.monitor->myIP(), QByteArray("203.0.113.7"));
    QCOMPARE(setup.history(), historyOf({"203.0.113.7"}));
}

void TestIpMonitor::historyFailure()
{
    Setup setup;
    QVERIFY(QDir(setup.dir.path()).mkdir(QStringLiteral("ip_list.cfg")));
    QVERIFY_THROWS_EXCEPTION(Util::Error, setup.startup());
    QCOMPARE(setup.monitor->statusText(), QByteArray());
    QCOMPARE(setup.monitor->iconIndex(), 0);
    QCOMPARE(setup.monitor->myIP(), QByteArray("203.0.113.7"));

    // A periodic run turns the failure into the offline outcome.
    QVERIFY(setup.run());
    QCOMPARE(setup.monitor->statusText(), OfflineOrDown);
    QCOMPARE(setup.monitor->iconIndex(), 1);
    QCOMPARE(setup.monitor->myIP(), QByteArray("0.0.0.0"));
}

void TestIpMonitor::markerFileStopsHistory()
{
    Setup setup;
    QFile marker(setup.dir.filePath(QStringLiteral("non_ip_list.cfg")));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    setup.startup();
    QCOMPARE(setup.monitor->statusText(), QByteArray("Your IP: 203.0.113.7"));
    setup.server.respondWith(HttpFixture::response("abc"));
    QVERIFY(setup.run());
    QCOMPARE(setup.monitor->statusText(), CheckSite);
    QVERIFY(!QFile::exists(setup.historyPath()));
}

void TestIpMonitor::throughProxy()
{
    Setup setup;
    HttpFixture proxy;
    proxy.respondWith(HttpFixture::response("198.51.100.23"));
    setup.site = "http://check.invalid/myip.php";
    setup.monitor->setProxyPort(0); // no host: the port is not used
    setup.monitor->setProxyHost("127.0.0.1");
    setup.monitor->setProxyPort(proxy.port());
    QVERIFY_THROWS_EXCEPTION(Util::Error, setup.monitor->setProxyPort(65536));
    setup.startup();
    QCOMPARE(setup.monitor->statusText(), QByteArray("Your IP: 198.51.100.23"));
    QVERIFY(setup.run());
    QCOMPARE(setup.monitor->statusText(), QByteArray("Your IP: 198.51.100.23"));

    const QList<QByteArray> requests = proxy.requests();
    QCOMPARE(requests.size(), 2);
    for (const QByteArray &request : requests)
        QVERIFY(request.startsWith("GET http://check.invalid/myip.php HTTP/1.1\r\n"));

    // Without a proxy host the site is asked directly.
    setup.site = setup.server.url();
    setup.monitor->setProxyHost({});
    QVERIFY(setup.run());
    QCOMPARE(setup.server.requestCount(), 1);
    QCOMPARE(proxy.requestCount(), 2);
}

void TestIpMonitor::tickDuringFetchIsDropped()
{
    Setup setup;
    setup.server.hold();
    setup.monitor->tick();
    QTRY_COMPARE(setup.server.requestCount(), 1);
    QVERIFY(setup.monitor->isRunInProgress());
    setup.monitor->tick();
    setup.server.release();
    QTRY_VERIFY(!setup.monitor->isRunInProgress());
    QCOMPARE(setup.monitor->statusText(), QByteArray("Your IP: 203.0.113.7"));
    QCOMPARE(setup.server.requestCount(), 1);

    QVERIFY(setup.run());
    QCOMPARE(setup.server.requestCount(), 2);
}

void TestIpMonitor::checkSiteReadAtEachTick()
{
    Setup setup;
    setup.site = setup.server.url("/first");
    QVERIFY(setup.run());
    setup.site = setup.server.url("/second");
    QVERIFY(setup.run());
    const QList<QByteArray> requests = setup.server.requests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(requests[0].startsWith("GET /first "));
    QVERIFY(requests[1].startsWith("GET /second "));
}

void TestIpMonitor::silentSiteTimesOut()
{
    Setup setup;
    setup.server.hold();
    setup.monitor->setTimeouts(200ms, 300ms);
    setup.startup();
    QCOMPARE(setup.warnings, 1);
    QCOMPARE(setup.monitor->statusText(), Offline);
    QVERIFY(setup.run());
    QCOMPARE(setup.monitor->statusText(), OfflineOrDown);
    QCOMPARE(setup.server.requestCount(), 2);
    QCOMPARE(setup.history(), QByteArray());
}

// A check site that sends 100 MB: a failed fetch, never a label, tooltip or
// history line of that size.
void TestIpMonitor::hugeReplyIsOffline()
{
    Setup setup;
    setup.server.respondWithLongBody(100 * 1024 * 1024);
    setup.startup();
    QCOMPARE(setup.warnings, 1);
    QCOMPARE(setup.monitor->statusText(), Offline);
    QCOMPARE(setup.monitor->myIP(), QByteArray("0.0.0.0"));
    QVERIFY(setup.run());
    QCOMPARE(setup.monitor->statusText(), OfflineOrDown);
    QCOMPARE(setup.history(), QByteArray());
}

void TestIpMonitor::startupCheckEnded_data()
{
    QTest::addColumn<bool>("aborted"); // else the wait ends without a result
    QTest::newRow("aborted by a signal") << true;
    QTest::newRow("program quit during the wait") << false;
}

// The program ends while the start-up check waits: no warning box, no outcome.
void TestIpMonitor::startupCheckEnded()
{
    QFETCH(bool, aborted);
    Setup setup;
    setup.server.hold();
    setup.monitor->setTimeouts(10min, 10min);
    QElapsedTimer clock;
    clock.start();
    setup.monitor->startupCheck(
        [&setup] { ++setup.warnings; },
        [&](std::function<IpCheck::FetchResult()> fetch) -> std::optional<IpCheck::FetchResult> {
            auto pending = std::async(std::launch::async, fetch);
            if (!QTest::qWaitFor([&] { return setup.server.requestCount() == 1; }))
                return std::nullopt;
            if (!aborted) {
                // The answer comes, but the wait has given up on it.
                setup.server.release();
                pending.get();
                return std::nullopt;
            }
            setup.monitor->abort();
            return pending.get();
        });
    QVERIFY(clock.elapsed() < 10000);
    QCOMPARE(setup.warnings, 0);
    QCOMPARE(setup.monitor->statusText(), QByteArray());
    QCOMPARE(setup.monitor->myIP(), QByteArray("0.0.0.0"));
}

void TestIpMonitor::endDuringFetch()
{
    Setup setup;
    setup.server.hold();
    setup.monitor->setTimeouts(10min, 10min);
    QSignalSpy labels(setup.monitor.get(), &IpCheck::IpMonitor::statusTextChanged);
    setup.monitor->tick();
    QTRY_COMPARE(setup.server.requestCount(), 1);

    QElapsedTimer clock;
    clock.start();
    setup.monitor.reset();
    // Far below the time-outs: the fetch was aborted, not waited for.
    QVERIFY(clock.elapsed() < 10000);
    QCoreApplication::processEvents();
    QCOMPARE(labels.size(), 0);
    QVERIFY(!QFile::exists(setup.historyPath()));
}

void TestIpMonitor::timerActivity_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("active");
    QTest::newRow("disabled") << false << 60 << false;
    QTest::newRow("enabled") << true << 60 << true;
    QTest::newRow("interval 0 never fires") << true << 0 << false;
}

void TestIpMonitor::timerActivity()
{
    QFETCH(bool, enabled);
    QFETCH(int, seconds);
    QFETCH(bool, active);
    Setup setup;
    const QTimer *timer1 = setup.monitor->findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(timer1);
    QVERIFY(!timer1->isActive());
    QCOMPARE(setup.monitor->interval(), 1000);

    // As at start-up: CheckBox3 from the settings first, then the interval.
    setup.monitor->setTimerEnabled(enabled);
    QCOMPARE(timer1->isActive(), enabled);
    setup.monitor->setInterval(IpCheck::intervalMilliseconds(seconds));
    QCOMPARE(timer1->isActive(), active);
    QCOMPARE(setup.monitor->timerEnabled(), enabled);
    setup.monitor->setTimerEnabled(false);
    QVERIFY(!timer1->isActive());
}

void TestIpMonitor::timerStartsRuns()
{
    Setup setup;
    setup.monitor->setInterval(10);
    setup.monitor->setTimerEnabled(true);
    QTRY_COMPARE(setup.monitor->statusText(), QByteArray("Your IP: 203.0.113.7"));
    setup.monitor->setTimerEnabled(false);
    QTRY_VERIFY(!setup.monitor->isRunInProgress());
    QCOMPARE(setup.history(), historyOf({"203.0.113.7"}));
}

QTEST_GUILESS_MAIN(TestIpMonitor)
#include "tst_ipmonitor.moc"
