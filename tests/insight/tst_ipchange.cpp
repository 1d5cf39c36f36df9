// When the public address counts as changed.
#include "insight/ipchange.h"

#include <QtTest>

using Insight::IpChange;

// Addresses are fed one at a time, and each change found is recorded as "old>new".
class TestIpChange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void observe_data();
    void observe();
    void balloonText();
};

void TestIpChange::observe_data()
{
    QTest::addColumn<QList<QByteArray>>("reported");
    QTest::addColumn<QList<QByteArray>>("changes"); // "old>new" per change, in order

    QTest::newRow("first address after start")
        << QList<QByteArray>{"0.0.0.0", "192.0.2.1"} << QList<QByteArray>{};
    QTest::newRow("one address to another") << QList<QByteArray>{"0.0.0.0", "192.0.2.1", "198.51.100.2"}
                                            << QList<QByteArray>{"192.0.2.1>198.51.100.2"};
    // Going offline keeps the last real address, so coming back with the same one is no change.
    QTest::newRow("offline and back with the same")
        << QList<QByteArray>{"192.0.2.1", "0.0.0.0", "192.0.2.1"} << QList<QByteArray>{};
    QTest::newRow("offline and back with another") << QList<QByteArray>{"192.0.2.1", "0.0.0.0", "203.0.113.3"}
                                                   << QList<QByteArray>{"192.0.2.1>203.0.113.3"};
    // Each switch between two real addresses is a change, in both directions.
    QTest::newRow("back and forth") << QList<QByteArray>{"192.0.2.1", "198.51.100.2", "192.0.2.1"}
                                    << QList<QByteArray>{"192.0.2.1>198.51.100.2", "198.51.100.2>192.0.2.1"};
    QTest::newRow("empty is no address")
        << QList<QByteArray>{"192.0.2.1", "", "192.0.2.1"} << QList<QByteArray>{};
}

void TestIpChange::observe()
{
    QFETCH(QList<QByteArray>, reported);
    QFETCH(QList<QByteArray>, changes);

    Insight::PublicIpWatch watch;
    QList<QByteArray> seen;
    for (const QByteArray &myIP : reported) {
        // observe returns a change only when a real address differs from the last real one.
        if (const auto change = watch.observe(myIP))
            seen += change->oldIP + '>' + change->newIP;
    }
    QCOMPARE(seen, changes);
}

void TestIpChange::balloonText()
{
    // The arrow is U+2192, so the text is compared after decoding it as UTF-8.
    QCOMPARE(QString::fromUtf8(Insight::ipChangeBalloonText(IpChange{"192.0.2.1", "198.51.100.2"})),
             QStringLiteral("Public IP changed: 192.0.2.1 \u2192 198.51.100.2"));
}

QTEST_APPLESS_MAIN(TestIpChange)
#include "tst_ipchange.moc"
