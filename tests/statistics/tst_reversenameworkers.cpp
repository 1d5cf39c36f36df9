// Reverse names in the background: a resolver held shut shows that at most
// two look-ups run, each address is asked once, the queue stays bounded, and
// that neither the workers nor the cache wait for a resolver that hangs.
#include "lookup/reversenamecache.h"
#include "statistics/reversenameworkers.h"

#include <QtTest>
#include <condition_variable>
#include <mutex>

using Statistics::ReverseNameWorkers;

class TestReverseNameWorkers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boundedAndOncePerAddress();
    void nothingWaitsForTheResolver();
};

namespace {

// A resolver that answers only once opened. Shared with the look-up function,
// which may outlive the test's objects.
struct Gate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int running = 0;
    int mostRunning = 0;
    QList<QByteArray> asked;

    QByteArray resolve(const QByteArray &address)
    {
        std::unique_lock lock(mutex);
        asked += address;
        mostRunning = std::max(mostRunning, ++running);
        opened.wait(lock, [this] { return open; });
        --running;
        return "host-" + address;
    }
    void letThrough()
    {
        const std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    int runningNow()
    {
        const std::lock_guard lock(mutex);
        return running;
    }
};

std::shared_ptr<Lookup::ReverseNameCache> cacheBehind(const std::shared_ptr<Gate> &gate)
{
    return std::make_shared<Lookup::ReverseNameCache>(
        [gate](const QByteArray &address) { return gate->resolve(address); });
}

QByteArray address(int i)
{
    return "192.0.2." + QByteArray::number(i);
}

} // namespace

void TestReverseNameWorkers::boundedAndOncePerAddress()
{
    const auto gate = std::make_shared<Gate>();
    ReverseNameWorkers workers(cacheBehind(gate));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i)
            QCOMPARE(workers.name(address(i)), std::nullopt);
    }
    QTRY_COMPARE(gate->runningNow(), ReverseNameWorkers::maxThreads);
    QCOMPARE(workers.pending(), 10);

    // Beyond the queue's bound an address is not taken: it is asked again later.
    for (int i = 10; i < 100; ++i)
        workers.name(address(i));
    const qsizetype taken = ReverseNameWorkers::maxThreads + ReverseNameWorkers::maxWaiting;
    QCOMPARE(workers.pending(), taken);

    gate->letThrough();
    QTRY_COMPARE(workers.pending(), 0);
    QCOMPARE(gate->mostRunning, ReverseNameWorkers::maxThreads);
    QCOMPARE(gate->asked.size(), taken);
    QCOMPARE(QSet<QByteArray>(gate->asked.begin(), gate->asked.end()).size(), taken);
    QCOMPARE(workers.name(address(3)), std::optional<QByteArray>("host-192.0.2.3"));
    QCOMPARE(workers.name(address(99)), std::nullopt);
    QTRY_COMPARE(workers.name(address(99)), std::optional<QByteArray>("host-192.0.2.99"));
}

// The workers and the cache go while a look-up hangs; its answer, when it
// comes, lands in memory the thread still holds, which goes with it.
void TestReverseNameWorkers::nothingWaitsForTheResolver()
{
    const auto gate = std::make_shared<Gate>();
    auto cache = cacheBehind(gate);
    const std::weak_ptr<Lookup::ReverseNameCache> watched = cache;
    {
        ReverseNameWorkers workers(std::move(cache));
        workers.name(address(1));
        QTRY_COMPARE(gate->runningNow(), 1);
    }
    QVERIFY(!watched.expired());
    gate->letThrough();
    QTRY_VERIFY(watched.expired());
    QCOMPARE(gate->asked, QList<QByteArray>{address(1)});
}

QTEST_GUILESS_MAIN(TestReverseNameWorkers)
#include "tst_reversenameworkers.moc"
