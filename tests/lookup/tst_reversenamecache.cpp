// The reverse-name cache: answers and failures are kept for their lifetime,
// each text on its own, and the cache stays bounded.
#include "lookup/reversenamecache.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestReverseNameCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void keepsAnswersForTheirLifetime_data();
    void keepsAnswersForTheirLifetime();
    void eachTextOnItsOwn();
    void cachedAsksNoResolver();
    void staysBounded();

private:
    QList<QByteArray> m_asked;
    std::chrono::steady_clock::time_point m_now;
    std::unique_ptr<Lookup::ReverseNameCache> m_cache;
};

void TestReverseNameCache::init()
{
    m_asked.clear();
    m_now = std::chrono::steady_clock::time_point(1h);
    m_cache = std::make_unique<Lookup::ReverseNameCache>(
        [this](const QByteArray &text) {
            m_asked.append(text);
            return text.startsWith("192.0.2.") ? QByteArray("host.example")
                                               : QByteArray("Invalid IP address");
        },
        5min, [this] { return m_now; });
}

void TestReverseNameCache::keepsAnswersForTheirLifetime_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("answer") << QByteArray("192.0.2.1 ") << QByteArray("host.example");
    QTest::newRow("failure") << QByteArray("198.51.100.9") << QByteArray("Invalid IP address");
}

void TestReverseNameCache::keepsAnswersForTheirLifetime()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, name);
    QCOMPARE(m_cache->lookup(text), name);
    m_now += 5min - 1s;
    QCOMPARE(m_cache->lookup(text), name);
    QCOMPARE(m_asked.size(), 1);
    m_now += 1s; // expired: the resolver is asked again
    QCOMPARE(m_cache->lookup(text), name);
    QCOMPARE(m_asked.size(), 2);
}

void TestReverseNameCache::eachTextOnItsOwn()
{
    m_cache->lookup("192.0.2.1");
    m_cache->lookup("192.0.2.1 ");
    m_cache->lookup("192.0.2.1");
    QCOMPARE(m_asked, (QList<QByteArray>{"192.0.2.1", "192.0.2.1 "}));
}

void TestReverseNameCache::cachedAsksNoResolver()
{
    QCOMPARE(m_cache->cached("192.0.2.1"), std::nullopt);
    m_cache->lookup("192.0.2.1");
    QCOMPARE(m_cache->cached("192.0.2.1"), std::optional<QByteArray>("host.example"));
    m_now += 5min;
    QCOMPARE(m_cache->cached("192.0.2.1"), std::nullopt);
    QCOMPARE(m_asked.size(), 1);
}

void TestReverseNameCache::staysBounded()
{
    for (qsizetype i = 0; i < Lookup::ReverseNameCache::maxEntries; ++i)
        m_cache->lookup("192.0.2." + QByteArray::number(i));
    m_asked.clear();
    m_cache->lookup("192.0.2.0"); // still kept
    QCOMPARE(m_asked.size(), 0);
    m_cache->lookup("new"); // full, nothing expired: everything goes
    m_cache->lookup("192.0.2.0");
    QCOMPARE(m_asked.size(), 2);
}

QTEST_APPLESS_MAIN(TestReverseNameCache)
#include "tst_reversenamecache.moc"
