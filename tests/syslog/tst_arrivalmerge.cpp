// Datagrams of a group of sockets put back in the order the system took them
// in, with a bounded hold, also when the wall clock the system stamps them
// with is set back or forward amid a flood.
#include "syslog/sockets/arrivalclock.h"
#include "syslog/sockets/arrivalmerge.h"
#include "syslog/sockets/handover.h"

#include <QtTest>
#include <deque>
#include <limits>
#include <random>

namespace {

constexpr qsizetype Unbounded = std::numeric_limits<qsizetype>::max();
// The simulated flood starts at this time since boot; the wall clock is set 50 ms into it.
constexpr qint64 FloodStartNs = 1'000'000'000'000;
constexpr qint64 StepAtNs = FloodStartNs + 50'000'000;

QList<QByteArray> texts(const Syslog::ReceivedBlock &block)
{
    QList<QByteArray> result;
    for (size_t i = 0; i < block.size(); ++i)
        result.append(block.bytes(i).toByteArray());
    return result;
}

// A set of the wall clock: from `atNs` on (time since boot) it shows `byNs` more.
struct ClockStep
{
    qint64 atNs;
    qint64 byNs;
};

// A group of sockets on clocks the test sets, filled as the system fills them
// and read as the receiving thread reads them: a datagram every 10 µs goes to
// a socket picked at random, stamped with the wall clock; every 200 µs (a
// wait) each socket that holds datagrams is read, at most 64 a read, the
// clocks read before and after each read, and the others are noted empty as of
// the wait. The datagrams' texts are their numbers.
class SimulatedGroup
{
public:
    static constexpr size_t Sockets = 8;
    static constexpr qint64 QueueingNs = 1'000'000;
    static constexpr qint64 GapNs = 10'000;

    SimulatedGroup(std::vector<ClockStep> steps, qsizetype holdLimitBytes)
        : m_steps(std::move(steps)), m_clock([this] {
              return Syslog::ClockReading{m_now, wall(m_now)};
          }),
          m_merge(Sockets, holdLimitBytes)
    {}

    // One wait and the reads after it; the reading thread may have been held
    // up `stallNs` before the wait.
    void round(qint64 stallNs = 0)
    {
        pass(200'000 + stallNs);
        const qint64 waitStart = m_clock.read();
        std::array<bool, Sockets> ready{};
        for (size_t i = 0; i < Sockets; ++i)
            ready[i] = !m_sockets[i].empty();
        for (size_t i = 0; i < Sockets; ++i) {
            if (!ready[i]) {
                m_merge.noteEmpty(i, waitStart - QueueingNs);
                continue;
            }
            const qint64 readStart = m_clock.read();
            std::vector<Waiting> read;
            while (read.size() < 64 && !m_sockets[i].empty()) {
                read.push_back(m_sockets[i].front());
                m_sockets[i].pop_front();
            }
            pass(3'000);
            m_clock.read();
            for (const Waiting &datagram : read)
                m_merge.add(i, m_clock.arrival(datagram.wallStamp), QByteArray::number(datagram.number), "s");
            if (read.size() < 64)
                m_merge.noteEmpty(i, readStart - QueueingNs);
        }
        m_merge.releaseSettled(m_released);
    }

    void releaseAll() { m_merge.releaseAll(m_released); }

    int releasedCount() const { return int(m_released.size()); }
    // The numbers of the datagrams let go, in the order let go.
    QList<int> released() const
    {
        QList<int> numbers;
        for (size_t i = 0; i < m_released.size(); ++i)
            numbers.append(m_released.bytes(i).toByteArray().toInt());
        return numbers;
    }
    // The datagrams read from the sockets so far.
    int read() const
    {
        int unread = 0;
        for (const auto &socket : m_sockets)
            unread += int(socket.size());
        return m_next - unread;
    }
    qint64 nowNs() const { return m_now; }
    // How many datagrams must have been let go by now: those that arrived
    // before the oldest still in a socket and before the last wait, less the
    // time the system may take to queue one and a millisecond to spare.
    int settled() const
    {
        qint64 before = m_now - 200'000 - QueueingNs;
        for (const auto &socket : m_sockets) {
            if (!socket.empty())
                before = std::min(before, socket.front().arrivalNs);
        }
        before -= 1'000'000;
        return before <= FloodStartNs ? 0 : int((before - FloodStartNs + GapNs - 1) / GapNs);
    }
    qsizetype heldBytes() const { return m_merge.heldBytes(); }

private:
    struct Waiting
    {
        qint64 arrivalNs;
        qint64 wallStamp;
        int number;
    };

    qint64 wall(qint64 bootNs) const
    {
        qint64 wallNs = bootNs + WallAheadOfBootNs;
        for (const ClockStep &step : m_steps)
            wallNs += bootNs >= step.atNs ? step.byNs : 0;
        return wallNs;
    }

    // Time goes on; the datagrams due meanwhile arrive.
    void pass(qint64 ns)
    {
        const qint64 until = m_now + ns;
        for (qint64 arrival = FloodStartNs + m_next * GapNs; arrival <= until; arrival += GapNs) {
            m_sockets[m_random() % Sockets].push_back({arrival, wall(arrival), m_next});
            ++m_next;
        }
        m_now = until;
    }

    static constexpr qint64 WallAheadOfBootNs = 1'700'000'000'000'000'000;
    std::vector<ClockStep> m_steps;
    qint64 m_now = FloodStartNs;
    std::mt19937 m_random{7};
    std::array<std::deque<Waiting>, Sockets> m_sockets;
    int m_next = 0;
    Syslog::ArrivalClock m_clock;
    Syslog::ArrivalMerge m_merge;
    Syslog::ReceivedBlock m_released;
};

QList<int> numbersUpTo(int count)
{
    QList<int> numbers;
    for (int i = 0; i < count; ++i)
        numbers.append(i);
    return numbers;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<ClockStep>)

class TestArrivalMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mergesByStamp();
    void waitsForEverySocket();
    void socketFoundEmptyLetsGo();
    void stampGoingBackKeepsSocketOrder();
    void holdIsBounded();
    void systemClocksAgree();
    void clockStepKeepsOrderAndBound_data();
    void clockStepKeepsOrderAndBound();
};

// Each socket's datagrams in its own order, the sockets interleaved by stamp.
void TestArrivalMerge::mergesByStamp()
{
    Syslog::ArrivalMerge merge(3, Unbounded);
    merge.add(0, 10, "a", "s");
    merge.add(1, 20, "b", "s");
    merge.add(0, 30, "c", "s");
    merge.add(2, 40, "d", "s");
    merge.add(1, 50, "e", "s");
    Syslog::ReceivedBlock out;
    merge.releaseAll(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a", "b", "c", "d", "e"}));
    QVERIFY(merge.empty());
    QCOMPARE(out.senderAddress(0), QByteArray("s"));
}

// A datagram waits while some socket may still bring an earlier one: until
// every socket has given one stamped no earlier.
void TestArrivalMerge::waitsForEverySocket()
{
    Syslog::ArrivalMerge merge(3, Unbounded);
    Syslog::ReceivedBlock out;
    merge.add(0, 10, "a", "s");
    merge.add(1, 30, "c", "s");
    merge.releaseSettled(out);
    QVERIFY(texts(out).isEmpty());

    merge.add(2, 20, "b", "s");
    merge.releaseSettled(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a"})); // the first socket may still bring one before "b"

    merge.add(0, 40, "d", "s");
    merge.releaseSettled(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a", "b"})); // the third may still bring one before "c"
}

// A socket found empty after a time cannot bring anything stamped before it.
void TestArrivalMerge::socketFoundEmptyLetsGo()
{
    Syslog::ArrivalMerge merge(2, Unbounded);
    Syslog::ReceivedBlock out;
    merge.add(0, 10, "a", "s");
    merge.add(0, 30, "b", "s");
    merge.noteEmpty(1, 20);
    merge.releaseSettled(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a"}));
    merge.noteEmpty(1, 30);
    merge.releaseSettled(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a", "b"}));
    QVERIFY(merge.empty());
}

// A clock set back while datagrams come must not put one before those its
// socket gave earlier.
void TestArrivalMerge::stampGoingBackKeepsSocketOrder()
{
    Syslog::ArrivalMerge merge(2, Unbounded);
    merge.add(0, 100, "a", "s");
    merge.add(1, 150, "b", "s");
    merge.add(0, 50, "c", "s");
    Syslog::ReceivedBlock out;
    merge.releaseAll(out);
    QCOMPARE(texts(out), (QList<QByteArray>{"a", "c", "b"}));
}

// A socket that neither gives datagrams nor is found empty holds the others'
// back, but only up to the limit: past it the oldest go, in order.
void TestArrivalMerge::holdIsBounded()
{
    constexpr qsizetype cost = 1 + Syslog::HandOver::BytesPerDatagramBeyondText;
    Syslog::ArrivalMerge merge(2, 10 * cost);
    Syslog::ReceivedBlock out;
    for (int i = 0; i < 25; ++i)
        merge.add(i % 2 == 0 ? 0 : 1, 100 + i, QByteArray::number(i % 10), "s");
    merge.noteEmpty(1, 1'000);
    merge.add(0, 2'000, "x", "s");
    merge.releaseSettled(out);
    QCOMPARE(texts(out).size(), 25);
    QCOMPARE(merge.heldBytes(), cost);

    Syslog::ArrivalMerge silent(2, 10 * cost);
    for (int i = 0; i < 25; ++i)
        silent.add(0, 100 + i, QByteArray::number(i % 10), "s");
    Syslog::ReceivedBlock kept;
    silent.releaseSettled(kept);
    QCOMPARE(texts(kept),
             (QList<QByteArray>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2", "3", "4"}));
    QCOMPARE(silent.heldBytes(), 10 * cost);
}

// On this system's clocks, a datagram stamped with the wall clock a moment
// ago arrived a moment ago.
void TestArrivalMerge::systemClocksAgree()
{
    Syslog::ArrivalClock clock;
    for (int i = 0; i < 1000; ++i) {
        const qint64 stamp = Syslog::readSystemClocks().wallNs;
        const qint64 now = clock.read();
        const qint64 arrived = clock.arrival(stamp);
        QVERIFY2(arrived <= now && arrived > now - Syslog::ArrivalClock::StepToleranceNs,
                 qPrintable(QStringLiteral("arrived %1 ns before the reading").arg(now - arrived)));
    }
}

void TestArrivalMerge::clockStepKeepsOrderAndBound_data()
{
    constexpr qint64 second = 1'000'000'000;
    constexpr qint64 stepAt = StepAtNs;
    QTest::addColumn<std::vector<ClockStep>>("steps");
    QTest::addColumn<qint64>("stallNs"); // the reading thread held up over the step
    QTest::newRow("steady") << std::vector<ClockStep>{} << qint64(0);
    QTest::newRow("back 2 ms") << std::vector<ClockStep>{{stepAt, -2'000'000}} << qint64(0);
    QTest::newRow("back 1 s") << std::vector<ClockStep>{{stepAt, -second}} << qint64(0);
    QTest::newRow("back 1 h") << std::vector<ClockStep>{{stepAt, -3600 * second}} << qint64(0);
    QTest::newRow("forward 2 ms") << std::vector<ClockStep>{{stepAt, 2'000'000}} << qint64(0);
    QTest::newRow("forward 1 s") << std::vector<ClockStep>{{stepAt, second}} << qint64(0);
    QTest::newRow("forward 1 h") << std::vector<ClockStep>{{stepAt, 3600 * second}} << qint64(0);
    QTest::newRow("back 1 s, read 20 ms late")
        << std::vector<ClockStep>{{stepAt, -second}} << qint64(20'000'000);
    QTest::newRow("forward 1 s, read 20 ms late")
        << std::vector<ClockStep>{{stepAt, second}} << qint64(20'000'000);
    QTest::newRow("back 1 h and forward again")
        << std::vector<ClockStep>{{stepAt, -3600 * second}, {stepAt + 2'000'000, 3600 * second}} << qint64(0);
    QTest::newRow("back 1 s twice") << std::vector<ClockStep>{{stepAt, -second},
                                                              {stepAt + 30'000'000, -second}}
                                    << qint64(0);
}

// A flood of 150 ms with the wall clock set amid it: every datagram comes out
// in the order it arrived, each as soon as no socket can bring an earlier
// one, and the hold stays within its limit.
void TestArrivalMerge::clockStepKeepsOrderAndBound()
{
    QFETCH(std::vector<ClockStep>, steps);
    QFETCH(qint64, stallNs);
    constexpr qsizetype limit = SimulatedGroup::Sockets * 64 * 1024;
    SimulatedGroup group(steps, limit);
    for (int round = 0; round < 700; ++round) {
        // The reading thread held up from just before the step.
        const bool stepComes = group.nowNs() < StepAtNs && group.nowNs() + 250'000 >= StepAtNs;
        group.round(stepComes ? std::exchange(stallNs, 0) : 0);
        QVERIFY2(group.releasedCount() >= group.settled(),
                 qPrintable(QStringLiteral("round %1: %2 of %3 settled datagrams held back")
                                .arg(round)
                                .arg(group.settled() - group.releasedCount())
                                .arg(group.settled())));
        QVERIFY(group.heldBytes() <= limit);
    }
    group.releaseAll();
    QCOMPARE(group.released(), numbersUpTo(group.read()));
}

QTEST_GUILESS_MAIN(TestArrivalMerge)
#include "tst_arrivalmerge.moc"
