// The alert history: the newest 1,000 alerts, a scan's entry growing in place
// while the scan goes on, and the engine keeping it for either face.
#include "engine/alerthistory.h"
#include "engine/alerts.h"
#include "engine/core.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestAlertHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheNewest();
    void growingScanUpdatesItsEntry();
    void growthOfAGoneEntryIsAnEntry();
    void engineKeepsTheHistory();

private:
    QDateTime m_now{QDate(2024, 3, 5), QTime(12, 0)};
};

namespace {

Engine::Alert scan(const QByteArray &source, int ports, bool growing = false)
{
    Engine::Alert alert;
    alert.kind = Engine::Alert::Kind::PortScan;
    alert.source = source;
    alert.ports = ports;
    alert.text = "Port scan from " + source + " (" + QByteArray::number(ports) + " ports)";
    alert.growing = growing;
    return alert;
}

Engine::Alert addressChange(int n)
{
    Engine::Alert alert;
    alert.kind = Engine::Alert::Kind::IpChange;
    alert.text = "Public IP changed " + QByteArray::number(n);
    return alert;
}

} // namespace

void TestAlertHistory::keepsTheNewest()
{
    Engine::AlertHistory history([this] { return m_now; });
    QSignalSpy dropped(&history, &Engine::AlertHistory::oldestDropped);
    for (int n = 1; n <= 1005; ++n)
        history.add(addressChange(n));
    QCOMPARE(dropped.size(), 5);
    QCOMPARE(history.size(), 1000);
    QCOMPARE(history.total(), 1005);
    QCOMPARE(history.at(0).alert.text, QByteArray("Public IP changed 6"));
    QCOMPARE(history.at(999).alert.text, QByteArray("Public IP changed 1005"));
}

void TestAlertHistory::growingScanUpdatesItsEntry()
{
    Engine::AlertHistory history([this] { return m_now; });
    QSignalSpy changed(&history, &Engine::AlertHistory::entryChanged);
    QSignalSpy added(&history, &Engine::AlertHistory::entryAdded);
    history.add(scan("198.51.100.7", 10));
    history.add(addressChange(1));
    const QDateTime alertTime = m_now;
    m_now = m_now.addSecs(30);

    history.add(scan("198.51.100.7", 14, true));
    history.add(scan("198.51.100.7", 20, true));
    history.add(scan("198.51.100.7", 12, true)); // late: never shrinks the count

    QCOMPARE(added.size(), 2);
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.total(), 2);
    const Engine::AlertEntry &entry = history.at(0);
    QCOMPARE(entry.alert.ports, 20);
    QCOMPARE(entry.alert.text, QByteArray("Port scan from 198.51.100.7 (20 ports)"));
    QCOMPARE(entry.time, alertTime);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.last().at(0).value<qsizetype>(), 0);

    // A new scan of the same source has its own entry, which grows from then on.
    history.add(scan("198.51.100.7", 10));
    history.add(scan("198.51.100.7", 11, true));
    QCOMPARE(history.at(0).alert.ports, 20);
    QCOMPARE(history.at(2).alert.ports, 11);
}

// In a history that was full, the scan's entry went: its growth is kept as
// an entry, not lost, and updates never reach a stale place.
void TestAlertHistory::growthOfAGoneEntryIsAnEntry()
{
    Engine::AlertHistory history([this] { return m_now; }, 3);
    history.add(scan("198.51.100.7", 10));
    for (int n = 1; n <= 3; ++n)
        history.add(addressChange(n));
    history.add(scan("198.51.100.7", 15, true));
    QCOMPARE(history.size(), 3);
    QCOMPARE(history.at(2).alert.ports, 15);
    QVERIFY(!history.at(2).alert.growing);
    history.add(scan("198.51.100.7", 16, true));
    QCOMPARE(history.at(2).alert.ports, 16);
    QCOMPARE(history.total(), 4);
}

// Either face's engine keeps the alerts in its history, a 20-port scan as one
// entry of 20 ports however its lines arrive.
void TestAlertHistory::engineKeepsTheHistory()
{
    QTemporaryDir dir;
    Engine::Environment environment;
    environment.programDir = dir.path();
    environment.clock = [this] {
        return m_now;
    };
    environment.syslogPort = 5514;
    Engine::Core core(environment);
    core.loadSettings();
    const auto line = [](int port) {
        return "DROP IN=ppp0 SRC=203.0.113.9 DST=192.0.2.1 PROTO=TCP SPT=5000 DPT=" +
               QByteArray::number(port) + ' ';
    };
    QList<QByteArray> first;
    QList<QByteArray> second;
    for (int port = 1; port <= 10; ++port) {
        first += line(port);
        second += line(port + 10);
    }
    core.alerts()->linesReceived(first);
    core.alerts()->linesReceived(second);

    const Engine::AlertHistory *history = core.alertHistory();
    QCOMPARE(history->size(), 1);
    QTRY_COMPARE(history->at(0).alert.ports, 20);
    QCOMPARE(history->at(0).alert.text, QByteArray("Port scan from 203.0.113.9 (20 ports)"));
    QCOMPARE(history->at(0).time, m_now);
    QCOMPARE(history->total(), 1);
}

QTEST_GUILESS_MAIN(TestAlertHistory)
#include "tst_alerthistory.moc"
