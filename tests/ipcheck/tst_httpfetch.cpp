// The HTTP client against a loopback server: the request it sends, statuses,
// cookies, the proxy, time-outs and abort.
#include "httpfixture.h"
#include "ipcheck/httpfetch.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

// QtTest runs the slots in the order they are declared, each with its own fixture and HttpFetch.
class TestHttpFetch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendsOneGet();
    void replies_data();
    void replies();
    void refusedConnection();
    void hugeReplyFails();
    void sendsCookiesBack();
    void goesThroughProxy();
    void ignoresEnvironmentProxy();
    void proxyHostWithoutPort();
    void timesOut();
    void abortEndsFetch();
    void silentResolver_data();
    void silentResolver();
};

namespace {

// Sets an environment variable for the life of the guard.
class EnvironmentGuard
{
public:
    // The destructor unsets the variable rather than restoring any earlier value.
    EnvironmentGuard(const char *name, const QByteArray &value) : m_name(name) { qputenv(name, value); }
    ~EnvironmentGuard() { qunsetenv(m_name); }

private:
    const char *m_name;
};

} // namespace

void TestHttpFetch::sendsOneGet()
{
    HttpFixture server;
    IpCheck::HttpFetch fetch;
    // Path and query are given as they stand and must reach the request line unchanged.
    const IpCheck::FetchResult result = fetch.get(server.url("/myip.php?x=1"), {});
    QVERIFY2(result.ok, qPrintable(result.failure));
    QCOMPARE(result.body, QByteArray("203.0.113.7"));

    // value(0) gives an empty head if no request arrived, so the checks below fail instead of
    // crashing.
    const QByteArray head = server.requests().value(0);
    QVERIFY(head.startsWith("GET /myip.php?x=1 HTTP/1.1\r\n"));
    QVERIFY(head.contains("\r\nAccept: text/html, */*\r\n"));
    const QByteArray userAgent = "Mozilla/4.0 (compatible; MSIE 7.0b; Windows NT 6.0) ";
    // Pins the length so that the User-Agent's trailing space is part of what is checked.
    QCOMPARE(userAgent.size(), 52);
    QVERIFY(head.contains("\r\nUser-Agent: " + userAgent + "\r\n"));
    QCOMPARE(server.requestCount(), 1);
}

void TestHttpFetch::replies_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("body");
    // Only 2xx statuses succeed; redirects, 304, 404 and 500 fail with an empty body.
    QTest::newRow("200") << HttpFixture::response("198.51.100.23") << true << QByteArray("198.51.100.23");
    // A body with NUL, 0xff and CR LF, built with an explicit size of 5 so the NUL does not end
    // it, must come back byte for byte.
    QTest::newRow("bytes as sent") << HttpFixture::response(QByteArray("1\0\xff\r\n", 5)) << true
                                   << QByteArray("1\0\xff\r\n", 5);
    // A lone 0xe9 is not valid UTF-8; the body comes back as bytes, undecoded, whatever the
    // charset says.
    QTest::newRow("charset ignored") << HttpFixture::response("\xe9", "200 OK",
                                                              "Content-Type: text/html; charset=utf-8\r\n")
                                     << true << QByteArray("\xe9");
    QTest::newRow("204 empty") << HttpFixture::response({}, "204 No Content") << true << QByteArray();
    QTest::newRow("301") << HttpFixture::response("192.0.2.1", "301 Moved Permanently",
                                                  "Location: /other\r\n")
                         << false << QByteArray();
    QTest::newRow("304") << HttpFixture::response({}, "304 Not Modified") << false << QByteArray();
    QTest::newRow("404") << HttpFixture::response("192.0.2.1", "404 Not Found") << false << QByteArray();
    QTest::newRow("500") << HttpFixture::response("192.0.2.1", "500 Internal Server Error") << false
                         << QByteArray();
    // A body of exactly maxBodySize is accepted; one byte more makes the fetch fail.
    const QByteArray full(IpCheck::HttpFetch::maxBodySize, '1');
    QTest::newRow("64 KiB") << HttpFixture::response(full) << true << full;
    QTest::newRow("a byte over 64 KiB") << HttpFixture::response(full + '1') << false << QByteArray();
}

void TestHttpFetch::replies()
{
    QFETCH(QByteArray, response);
    QFETCH(bool, ok);
    QFETCH(QByteArray, body);
    HttpFixture server;
    server.respondWith(response);
    IpCheck::HttpFetch fetch;
    const IpCheck::FetchResult result = fetch.get(server.url(), {});
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.body, body);
    // A failure text is given exactly when the fetch fails.
    QCOMPARE(result.failure.isEmpty(), ok);
    QCOMPARE(server.requestCount(), 1); // a redirect is not followed
}

// A check site that sends 100 MB: the fetch stops at the cap, fails, and the
// client still works afterwards.
void TestHttpFetch::hugeReplyFails()
{
    HttpFixture server;
    // 100 MiB streamed in chunks, far over the cap.
    server.respondWithLongBody(100 * 1024 * 1024);
    IpCheck::HttpFetch fetch;
    const IpCheck::FetchResult result = fetch.get(server.url(), {});
    QVERIFY(!result.ok);
    QCOMPARE(result.body, QByteArray());
    QCOMPARE(result.failure, QStringLiteral("The reply is longer than 64 KiB."));

    server.respondWith(HttpFixture::response("192.0.2.1"));
    // The same HttpFetch object succeeds on its next request.
    QVERIFY(fetch.get(server.url(), {}).ok);
}

void TestHttpFetch::refusedConnection()
{
    RefusingPort port;
    IpCheck::HttpFetch fetch;
    const IpCheck::FetchResult result = fetch.get(port.url(), {});
    QVERIFY(!result.ok);
    // A refused connection gives a failure text, whatever its wording.
    QVERIFY(!result.failure.isEmpty());
}

void TestHttpFetch::sendsCookiesBack()
{
    HttpFixture server;
    server.respondWith(
        HttpFixture::response("203.0.113.7", "200 OK", "Set-Cookie: visit=abc123; Path=/\r\n"));
    IpCheck::HttpFetch fetch;
    // The same fetch object keeps the cookie for its later requests.
    QVERIFY(fetch.get(server.url(), {}).ok);
    server.respondWith(HttpFixture::response("203.0.113.7"));
    QVERIFY(fetch.get(server.url("/again"), {}).ok);

    const QList<QByteArray> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(!requests[0].contains("Cookie:"));
    // Only name=value goes back; the Path attribute is not sent.
    QVERIFY(requests[1].contains("\r\nCookie: visit=abc123\r\n"));
}

void TestHttpFetch::goesThroughProxy()
{
    // The proxy is asked for the address; the check site's name is never resolved.
    const EnvironmentGuard noProxy("no_proxy", "*");
    HttpFixture proxy;
    IpCheck::HttpFetch fetch;
    const IpCheck::FetchResult result = fetch.get("http://check.invalid/ip", {"127.0.0.1", proxy.port()});
    QVERIFY2(result.ok, qPrintable(result.failure));
    QCOMPARE(result.body, QByteArray("203.0.113.7"));
    // Through a proxy the request line carries the absolute URL.
    QVERIFY(proxy.requests().value(0).startsWith("GET http://check.invalid/ip HTTP/1.1\r\n"));
}

void TestHttpFetch::ignoresEnvironmentProxy()
{
    HttpFixture proxy;
    const QByteArray proxyUrl = proxy.url("/");
    // Both usual proxy variables point at the first fixture, which must see no request.
    const EnvironmentGuard httpProxy("http_proxy", proxyUrl);
    const EnvironmentGuard allProxy("ALL_PROXY", proxyUrl);
    HttpFixture server;
    IpCheck::HttpFetch fetch;
    QVERIFY(fetch.get(server.url(), {}).ok);
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(proxy.requestCount(), 0);
}

void TestHttpFetch::proxyHostWithoutPort()
{
    HttpFixture server;
    IpCheck::HttpFetch fetch;
    // A proxy port of 0 makes the fetch fail, and it does not fall back to a direct connection
    // either.
    QVERIFY(!fetch.get(server.url(), {"127.0.0.1", 0}).ok);
    QCOMPARE(server.requestCount(), 0);
}

void TestHttpFetch::timesOut()
{
    HttpFixture server;
    // The request is recorded but its answer waits, so the fetch can end only by its time-out.
    server.hold();
    IpCheck::HttpFetch fetch;
    // Connect time-out 200 ms, total time-out 300 ms; the connect itself succeeds, so the total
    // time-out ends this fetch.
    fetch.setTimeouts(200ms, 300ms);
    const IpCheck::FetchResult result = fetch.get(server.url(), {});
    QVERIFY(!result.ok);
    QCOMPARE(server.requestCount(), 1);

    // The client still works after a time-out.
    server.release();
    QVERIFY(fetch.get(server.url(), {}).ok);
}

void TestHttpFetch::abortEndsFetch()
{
    HttpFixture server;
    server.hold();
    IpCheck::HttpFetch fetch;
    // Ten minutes, so that only the abort can end the fetch within the wait below.
    fetch.setTimeouts(10min, 10min);
    // Runs get() on another thread, since it blocks until it returns.
    std::future<IpCheck::FetchResult> pending =
        std::async(std::launch::async, [&] { return fetch.get(server.url(), {}); });
    // Waits until the request has arrived, so the abort hits a fetch in progress.
    QTRY_COMPARE(server.requestCount(), 1);
    fetch.abort();
    // Far below the time-outs: the fetch ends because of the abort.
    QVERIFY(pending.wait_for(10s) == std::future_status::ready);
    QVERIFY(!pending.get().ok);
    // After abort() the object fails at once and sends nothing: the server still counts one
    // request.
    QVERIFY(!fetch.get(server.url(), {}).ok);
    QCOMPARE(server.requestCount(), 1);
}

void TestHttpFetch::silentResolver_data()
{
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<int>("totalMs");
    QTest::addColumn<int>("abortAfterMs");
    QTest::addColumn<int>("limitMs"); // the fetch returns before this
    // Each limit leaves about two seconds above the time-out or abort it checks.
    QTest::newRow("connect time-out") << 1000 << 60000 << 0 << 3000;
    QTest::newRow("total time-out") << 60000 << 1500 << 0 << 3500;
    QTest::newRow("abort") << 600000 << 600000 << 500 << 2500;
}

// A DNS server that never answers, with a resolver that would wait 30 s for
// it: the fetch still ends at its time-out or its abort. The probe runs in a
// private mount namespace whose /etc/resolv.conf names a silent local socket.
void TestHttpFetch::silentResolver()
{
    QFETCH(int, connectMs);
    QFETCH(int, totalMs);
    QFETCH(int, abortAfterMs);
    QFETCH(int, limitMs);
    // Creating a mount namespace and binding port 53 both need root.
    if (::geteuid() != 0)
        QSKIP("needs root for a private mount namespace and port 53");
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("needs unshare (util-linux)");

    // Bound and never read: queries to it go unanswered.
    const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::bind(silent, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        QSKIP("port 53 on 127.0.0.1 is taken: run the tests in a private network namespace");

    QTemporaryDir dir;
    QFile resolvConf(dir.filePath(QStringLiteral("resolv.conf")));
    QVERIFY(resolvConf.open(QIODevice::WriteOnly));
    // Thirty seconds for a single attempt, longer than any limitMs, so a fetch that waited for the
    // resolver would fail the check.
    resolvConf.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    resolvConf.close();

    QProcess probe;
    // unshare -m gives the shell a private mount namespace; it binds the file over
    // /etc/resolv.conf, shifts the file name off and execs fetchprobe with the rest. The "sh"
    // after -c fills $0.
    probe.start(unshare, {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("mount --bind \"$1\" /etc/resolv.conf && shift && exec \"$@\""),
                          QStringLiteral("sh"), resolvConf.fileName(), QStringLiteral(FETCHPROBE_PATH),
                          QStringLiteral("http://ipcheck.example.net/ip"), QString::number(connectMs),
                          QString::number(totalMs), QString::number(abortAfterMs)});
    // Above every limit, so a hanging probe fails here instead of blocking the suite.
    QVERIFY(probe.waitForFinished(60000));
    // fetchprobe prints "failed" or "ok" and the elapsed milliseconds.
    const QList<QByteArray> report = probe.readAllStandardOutput().trimmed().split(' ');
    // On unexpected output the probe's stderr becomes the failure message.
    QVERIFY2(report.size() == 2, probe.readAllStandardError().constData());
    QCOMPARE(report[0], QByteArray("failed"));
    const int elapsed = report[1].toInt();
    QVERIFY2(elapsed < limitMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

// Creates a QCoreApplication without a GUI, giving the event loop that QTRY_COMPARE and QProcess
// use.
QTEST_GUILESS_MAIN(TestHttpFetch)
#include "tst_httpfetch.moc"
