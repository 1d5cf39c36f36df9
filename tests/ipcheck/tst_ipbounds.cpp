// The ranges of the interval and the proxy port, and the form of the proxy host.
#include "common/error.h"
#include "ipcheck/bounds.h"

#include <QtTest>
#include <functional>

class TestBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void intervalMilliseconds_data();
    void intervalMilliseconds();
    void checkedProxyPort_data();
    void checkedProxyPort();
    void checkedProxyHost_data();
    void checkedProxyHost();
};

namespace {

// The message of the Util::Error that `action` throws, or a null text.
QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Util::Error &error) {
        return error.message();
    }
    return {};
}

} // namespace

void TestBounds::intervalMilliseconds_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<QString>("error");
    const QString none;
    QTest::newRow("zero") << 0 << 0 << none;
    QTest::newRow("one") << 1 << 1000 << none;
    QTest::newRow("largest") << 2147483 << 2147483000 << none;
    QTest::newRow("one too many") << 2147484 << 0
                                  << QStringLiteral(
                                         "'2147484' is not a valid interval: use 0 to 2147483 seconds.");
    QTest::newRow("negative") << -1 << 0
                              << QStringLiteral("'-1' is not a valid interval: use 0 to 2147483 seconds.");
    QTest::newRow("int min") << int(-2147483648LL) << 0
                             << QStringLiteral(
                                    "'-2147483648' is not a valid interval: use 0 to 2147483 seconds.");
}

void TestBounds::intervalMilliseconds()
{
    QFETCH(int, seconds);
    QFETCH(int, milliseconds);
    QFETCH(QString, error);
    qint32 result = -1;
    QCOMPARE(errorOf([&] { result = IpCheck::intervalMilliseconds(seconds); }), error);
    if (error.isNull())
        QCOMPARE(result, milliseconds);
}

void TestBounds::checkedProxyPort_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error");
    QTest::newRow("lowest") << 1 << QString();
    QTest::newRow("highest") << 65535 << QString();
    QTest::newRow("zero") << 0 << QStringLiteral("'0' is not a valid proxy port: use 1 to 65535.");
    QTest::newRow("too high") << 65536
                              << QStringLiteral("'65536' is not a valid proxy port: use 1 to 65535.");
    QTest::newRow("negative") << -8080
                              << QStringLiteral("'-8080' is not a valid proxy port: use 1 to 65535.");
}

void TestBounds::checkedProxyPort()
{
    QFETCH(int, port);
    QFETCH(QString, error);
    quint16 result = 0;
    QCOMPARE(errorOf([&] { result = IpCheck::checkedProxyPort(port); }), error);
    if (error.isNull())
        QCOMPARE(int(result), port);
}

void TestBounds::checkedProxyHost_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("valid");
    QTest::newRow("none") << QByteArray() << true;
    QTest::newRow("name") << QByteArray("proxy.example.lan") << true;
    QTest::newRow("single label") << QByteArray("squid") << true;
    QTest::newRow("final dot") << QByteArray("proxy.example.") << true;
    QTest::newRow("IPv4") << QByteArray("192.0.2.8") << true;
    QTest::newRow("IPv6 in brackets") << QByteArray("[2001:db8::3]") << true;
    QTest::newRow("IPv6 bare") << QByteArray("2001:db8::3") << false;
    QTest::newRow("brackets, no IPv6") << QByteArray("[proxy]") << false;
    QTest::newRow("socks scheme") << QByteArray("socks5://proxy.example.lan") << false;
    QTest::newRow("http scheme") << QByteArray("http://proxy.example.lan") << false;
    QTest::newRow("port") << QByteArray("proxy.example.lan:3128") << false;
    QTest::newRow("path") << QByteArray("proxy.example.lan/x") << false;
    QTest::newRow("user") << QByteArray("user@proxy.example.lan") << false;
    QTest::newRow("blank inside") << QByteArray("proxy example") << false;
    QTest::newRow("trailing blank") << QByteArray("proxy.example.lan ") << false;
    QTest::newRow("blank alone") << QByteArray(" ") << false;
    QTest::newRow("empty label") << QByteArray("proxy..lan") << false;
    QTest::newRow("hyphen first") << QByteArray("-proxy.lan") << false;
    QTest::newRow("label over 63") << QByteArray(64, 'a') << false;
    QTest::newRow("markup") << QByteArray("<b>proxy</b>") << false;
}

void TestBounds::checkedProxyHost()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, valid);
    QByteArray result;
    const QString error = errorOf([&] { result = IpCheck::checkedProxyHost(host); });
    if (valid) {
        QCOMPARE(error, QString());
        QCOMPARE(result, host);
    } else {
        QCOMPARE(error, QStringLiteral("'%1' is not a valid proxy host: write a host name or an address "
                                       "(IPv6 in brackets) alone, without scheme, port, path or user.")
                            .arg(QString::fromLatin1(host)));
    }
}

QTEST_APPLESS_MAIN(TestBounds)
#include "tst_ipbounds.moc"
