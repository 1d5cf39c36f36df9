// The listener over real loopback sockets: what reaches the handler, in which
// order, and how switching on and off behaves.
#include "common/error.h"
#include "syslog/listening/listener.h"
#include "syslog/listening/receiver.h"
#include "syslog/sockets/arrivalclock.h"
#include "syslog/sockets/inlet.h"
#include "syslog/sockets/shortslice.h"
#include "syslog/sockets/udpsocket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The wall clock as the test sets it: from the moment `stepAtNs` (on the real
// wall clock) on, it shows `stepByNs` more. The receiving thread reads it
// (steppedClocks()), and the arrival stamps the system puts on datagrams are
// shifted alike as they are read (recvmmsg() below), so the receiving path
// sees what a real set of the clock would show it.
std::atomic<qint64> stepAtNs = std::numeric_limits<qint64>::max();
std::atomic<qint64> stepByNs = 0;

qint64 steppedWall(qint64 realWallNs)
{
    return realWallNs >= stepAtNs.load() ? realWallNs + stepByNs.load() : realWallNs;
}

Syslog::ClockReading steppedClocks()
{
    Syslog::ClockReading reading = Syslog::readSystemClocks();
    reading.wallNs = steppedWall(reading.wallNs);
    return reading;
}

} // namespace

// Takes the place of the C library's recvmmsg() in this program: the system
// call, then each arrival stamp as the stepped wall clock shows it.
int recvmmsg(int descriptor, mmsghdr *messages, unsigned int length, int flags, timespec *timeout)
{
    const int count = int(::syscall(SYS_recvmmsg, descriptor, messages, length, flags, timeout));
    for (int i = 0; i < count; ++i) {
        msghdr &header = messages[i].msg_hdr;
        for (cmsghdr *control = CMSG_FIRSTHDR(&header); control; control = CMSG_NXTHDR(&header, control)) {
            if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_TIMESTAMPNS)
                continue;
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(control), sizeof stamp);
            const qint64 wall = steppedWall(qint64(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec);
            stamp = {time_t(wall / 1'000'000'000), long(wall % 1'000'000'000)};
            std::memcpy(CMSG_DATA(control), &stamp, sizeof stamp);
        }
    }
    return count;
}

namespace {

// A plain socket of the test's own: a sender, or a squatter on the port.
class TestSocket
{
public:
    explicit TestSocket(int family) : m_family(family), m_descriptor(::socket(family, SOCK_DGRAM, 0))
    {
        if (family == AF_INET6 && m_descriptor >= 0) {
            const int on = 1;
            ::setsockopt(m_descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        }
    }
    ~TestSocket()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    TestSocket(const TestSocket &) = delete;
    TestSocket &operator=(const TestSocket &) = delete;

    bool isOpen() const { return m_descriptor >= 0; }

    bool bindWildcard(quint16 port) const
    {
        sockaddr_storage address = socketAddress(port, false);
        return ::bind(m_descriptor, reinterpret_cast<sockaddr *>(&address), addressLength()) == 0;
    }

    quint16 boundPort() const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr *>(&address), &length);
        return ntohs(m_family == AF_INET ? reinterpret_cast<sockaddr_in &>(address).sin_port
                                         : reinterpret_cast<sockaddr_in6 &>(address).sin6_port);
    }

    bool sendToLoopback(quint16 port, const QByteArray &bytes) const
    {
        sockaddr_storage address = socketAddress(port, true);
        return ::sendto(m_descriptor, bytes.constData(), size_t(bytes.size()), 0,
                        reinterpret_cast<sockaddr *>(&address), addressLength()) == bytes.size();
    }

private:
    sockaddr_storage socketAddress(quint16 port, bool loopback) const
    {
        sockaddr_storage address{};
        if (m_family == AF_INET) {
            auto &ipv4 = reinterpret_cast<sockaddr_in &>(address);
            ipv4.sin_family = AF_INET;
            ipv4.sin_port = htons(port);
            ipv4.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
        } else {
            auto &ipv6 = reinterpret_cast<sockaddr_in6 &>(address);
            ipv6.sin6_family = AF_INET6;
            ipv6.sin6_port = htons(port);
            ipv6.sin6_addr = loopback ? in6addr_loopback : in6addr_any;
        }
        return address;
    }

    socklen_t addressLength() const
    {
        return m_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    }

    int m_family;
    int m_descriptor;
};

bool hasIpv6()
{
    const TestSocket probe(AF_INET6);
    return probe.isOpen() && probe.bindWildcard(0);
}

// A port that is free for IPv4 and IPv6 alike at this moment.
quint16 freePort()
{
    for (;;) {
        const TestSocket ipv4(AF_INET);
        if (!ipv4.bindWildcard(0))
            qFatal("cannot bind a UDP socket");
        const quint16 port = ipv4.boundPort();
        const TestSocket ipv6(AF_INET6);
        if (!ipv6.isOpen() || ipv6.bindWildcard(port))
            return port;
    }
}

QList<QByteArray> rawTexts(const QList<Syslog::SyslogMessage> &messages)
{
    QList<QByteArray> texts;
    for (const Syslog::SyslogMessage &message : messages)
        texts.append(message.RawText);
    return texts;
}

// Swallows the listener's queued wake-ups, as if the UI thread were busy.
class WakeSwallower : public QObject
{
public:
    int swallowed = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MetaCall)
            return false;
        ++swallowed;
        return true;
    }
};

// The thread of this process with the given name; 0 if there is none.
pid_t threadNamed(const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return pid_t(task.toInt());
    }
    return 0;
}

// The time slice the kernel reports for a thread: 0 from kernels that do not
// report one (before 6.12).
quint64 timeSliceNs(pid_t thread)
{
    struct
    {
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
        std::uint32_t utilMin, utilMax;
    } attributes{};
    if (::syscall(SYS_sched_getattr, thread, &attributes, sizeof attributes, 0) != 0)
        return 0;
    return attributes.runtime;
}

std::vector<Syslog::UdpSocket> alone(Syslog::UdpSocket socket)
{
    std::vector<Syslog::UdpSocket> sockets;
    sockets.push_back(std::move(socket));
    return sockets;
}

// How many of the numbered lines come after a higher number.
int outOfOrder(const QList<QByteArray> &lines)
{
    int count = 0;
    int highest = -1;
    for (const QByteArray &line : lines) {
        count += line.toInt() < highest ? 1 : 0;
        highest = std::max(highest, line.toInt());
    }
    return count;
}

// A hand-over consumer that keeps the bytes of every datagram it is served.
Syslog::HandOver::BatchConsumer collectInto(QList<QByteArray> &served)
{
    return [&served](const Syslog::DatagramBatch &batch) {
        for (const Syslog::Datagram &datagram : batch)
            served.append(datagram.bytes);
    };
}

// `count` datagrams of 100 bytes from one sender, as a receiving thread reads them.
Syslog::ReceivedBlock blockOf(int count)
{
    Syslog::ReceivedBlock block;
    for (int i = 0; i < count; ++i)
        block.append(QByteArray(100, 'x'), "127.0.0.1");
    return block;
}

// Whether the thread whose /proc stat file is `statPath` is stopped (or gone).
// Async-signal-safe, for a forked child.
bool threadStopped(const char *statPath)
{
    const int file = ::open(statPath, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return true;
    char stat[512];
    const ssize_t length = ::read(file, stat, sizeof stat - 1);
    ::close(file);
    if (length <= 0)
        return true;
    // The state follows the name, which ends with the last ')'.
    for (ssize_t i = length - 1; i > 0; --i) {
        if (stat[i] == ')')
            return i + 2 < length && (stat[i + 2] == 'T' || stat[i + 2] == 't');
    }
    return false;
}

// Sends `count` datagrams to `port` on loopback while this whole process is
// stopped, as a machine too busy to run it would leave it: the system queues
// what the listener's buffers hold and drops the rest, and nothing follows.
// Returns how many datagrams were sent.
int floodWhileStopped(quint16 port, int count)
{
    // Everything the child needs is made before the fork: this process has
    // threads, so the child may make only async-signal-safe calls.
    std::vector<QByteArray> statPaths;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        statPaths.push_back(QStringLiteral("/proc/%1/task/%2/stat").arg(::getpid()).arg(task).toLocal8Bit());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        int sent = 0;
        if (::kill(parent, SIGSTOP) == 0) {
            for (const QByteArray &path : statPaths) {
                while (!threadStopped(path.constData())) {
                    const timespec pause{0, 100'000};
                    ::nanosleep(&pause, nullptr);
                }
            }
            const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            for (int i = 0; i < count; ++i)
                sent += ::sendto(sender, "<13>flood", 9, 0, reinterpret_cast<const sockaddr *>(&address),
                                 sizeof address) == 9;
        }
        ::kill(parent, SIGCONT);
        [[maybe_unused]] const ssize_t written = ::write(channel[1], &sent, sizeof sent);
        ::_exit(0);
    }
    ::close(channel[1]);
    int sent = -1;
    while (::read(channel[0], &sent, sizeof sent) < 0 && errno == EINTR) {
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return sent;
}

} // namespace

class TestListener : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void deliversParsedDatagram_data();
    void deliversParsedDatagram();
    void oversizedDatagramIsDropped();
    void burstKeepsOrder_data();
    void burstKeepsOrder();
    void groupKeepsArrivalOrder_data();
    void groupKeepsArrivalOrder();
    void groupKeepsOrderAcrossClockStep_data();
    void groupKeepsOrderAcrossClockStep();
    void readsAheadWhileHandlerIsBusy();
    void systemDropsAreCounted();
    void systemDropsReportedWhenNothingFollows();
    void shareIsFreedOnlyAsServed();
    void backlogIsServedToTheEnd();
    void inletWaitsForRoomInsteadOfLosing();
    void servedBlocksAreReused();
    void receivingThreadAsksForShortSlice();
    void servedInsideNestedEventLoop();
    void bindConflict_data();
    void bindConflict();
    void switchingIsIdempotent();
    void throwingHandlerDoesNotStopNext();
    void stopWithPendingHandOver_data();
    void stopWithPendingHandOver();
    void switchOffServesWhatWaitsInTheSocket();
    void switchOffFromHandler();

private:
    quint16 m_port = 0;
    QList<Syslog::SyslogMessage> m_received;
    Syslog::SyslogListener::Handler recorder()
    {
        return [this](const Syslog::SyslogMessage &message) {
            m_received.append(message);
        };
    }
};

void TestListener::init()
{
    m_port = freePort();
    m_received.clear();
}

void TestListener::deliversParsedDatagram_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("year");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QByteArray>("hostname");
    QTest::newRow("ipv4") << AF_INET << QByteArray("<34>Oct 11 22:14:15 router1 su: failed") << 2023
                          << QByteArray("127.0.0.1") << QByteArray("router1");
    QTest::newRow("ipv6") << AF_INET6 << QByteArray("<34>Oct 11 22:14:15 router1 su: failed") << 2023
                          << QByteArray("0:0:0:0:0:0:0:1") << QByteArray("router1");
    QTest::newRow("leap year source") << AF_INET << QByteArray("<13>Feb 29 10:00:00 leap x") << 2024
                                      << QByteArray("127.0.0.1") << QByteArray("leap");
    QTest::newRow("common year source") << AF_INET << QByteArray("<13>Feb 29 10:00:00 leap x") << 2023
                                        << QByteArray("127.0.0.1") << QByteArray("127.0.0.1");
    QTest::newRow("empty") << AF_INET << QByteArray() << 2023 << QByteArray("127.0.0.1")
                           << QByteArray("127.0.0.1");
    QTest::newRow("8192 bytes") << AF_INET << QByteArray(8192, 'x') << 2023 << QByteArray("127.0.0.1")
                                << QByteArray("127.0.0.1");
}

void TestListener::deliversParsedDatagram()
{
    QFETCH(int, family);
    QFETCH(QByteArray, datagram);
    QFETCH(int, year);
    QFETCH(QByteArray, sender);
    QFETCH(QByteArray, hostname);
    if (family == AF_INET6 && !hasIpv6())
        QSKIP("no IPv6 on this system");

    Syslog::SyslogListener listener(m_port, recorder());
    listener.setYearSource([year] { return year; });
    listener.setActive(true);
    QVERIFY(TestSocket(family).sendToLoopback(m_port, datagram));

    QTRY_COMPARE(m_received.size(), 1);
    QCOMPARE(m_received[0].SenderAddress, sender);
    QCOMPARE(m_received[0].Hostname, hostname);
    QCOMPARE(m_received[0].RawText, datagram.left(1024));
}

// The marker behind the long datagram proves that it was dropped, not delayed.
void TestListener::oversizedDatagramIsDropped()
{
    Syslog::SyslogListener listener(m_port, recorder());
    listener.setActive(true);
    const TestSocket sender(AF_INET);
    QVERIFY(sender.sendToLoopback(m_port, QByteArray(8193, 'y')));
    QVERIFY(sender.sendToLoopback(m_port, "marker"));

    QTRY_COMPARE(m_received.size(), 1);
    QCOMPARE(m_received[0].RawText, QByteArray("marker"));
}

void TestListener::burstKeepsOrder_data()
{
    QTest::addColumn<bool>("bothFamilies");
    QTest::newRow("ipv4") << false;
    QTest::newRow("ipv4 and ipv6 interleaved") << true;
}

// Per socket the lines arrive in the order sent; between the two sockets any
// order is fine.
void TestListener::burstKeepsOrder()
{
    QFETCH(bool, bothFamilies);
    if (bothFamilies && !hasIpv6())
        QSKIP("no IPv6 on this system");

    Syslog::SyslogListener listener(m_port, recorder());
    listener.setActive(true);
    const TestSocket ipv4(AF_INET);
    const TestSocket ipv6(bothFamilies ? AF_INET6 : AF_INET);
    QMap<QByteArray, QList<QByteArray>> sentBySender;
    for (int i = 0; i < 500; ++i) {
        const bool overIpv6 = bothFamilies && i % 2 == 1;
        const QByteArray datagram = "<13>line " + QByteArray::number(i);
        sentBySender[overIpv6 ? "0:0:0:0:0:0:0:1" : "127.0.0.1"].append(datagram);
        QVERIFY((overIpv6 ? ipv6 : ipv4).sendToLoopback(m_port, datagram));
    }

    QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 500, 20000);
    QMap<QByteArray, QList<QByteArray>> receivedBySender;
    for (const Syslog::SyslogMessage &message : std::as_const(m_received))
        receivedBySender[message.SenderAddress].append(message.RawText);
    QCOMPARE(receivedBySender, sentBySender);
    QCOMPARE(listener.lostToOverload(), quint64(0));
}

void TestListener::groupKeepsArrivalOrder_data()
{
    QTest::addColumn<bool>("stopAtOnce");
    QTest::newRow("served while receiving") << false;
    QTest::newRow("read at the stop") << true;
}

// A group of sockets shares the port and the system spreads a burst over
// them at random; the receiving thread puts the datagrams back in the order
// they came, also when it reads them as it stops.
void TestListener::groupKeepsArrivalOrder()
{
    QFETCH(bool, stopAtOnce);
    std::vector<Syslog::UdpSocket> group =
        Syslog::UdpSocket::bindGroup(AF_INET, m_port, 8 * Syslog::UdpSocket::LargeBufferBytes);
    QVERIFY(group.size() >= 8);
    Syslog::HandOver handOver([] {});
    QList<QByteArray> served;
    const Syslog::HandOver::BatchConsumer collect = collectInto(served);
    QList<QByteArray> sent;
    {
        Syslog::Receiver receiver(std::move(group), handOver, 0);
        const TestSocket sender(AF_INET);
        for (int i = 0; i < 5000; ++i) {
            sent.append("<13>line " + QByteArray::number(i));
            QVERIFY(sender.sendToLoopback(m_port, sent.last()));
        }
        if (!stopAtOnce)
            QTRY_VERIFY_WITH_TIMEOUT((handOver.serve(collect), served.size() >= sent.size()), 20000);
    }
    handOver.serveAll(collect);
    QCOMPARE(served, sent);
    QCOMPARE(handOver.lostCount(), quint64(0));
}

void TestListener::groupKeepsOrderAcrossClockStep_data()
{
    constexpr qint64 second = 1'000'000'000;
    QTest::addColumn<qint64>("step");
    QTest::newRow("back 1 s") << -second;
    QTest::newRow("back 1 h") << -3600 * second;
    QTest::newRow("forward 1 h") << 3600 * second;
}

// The wall clock, which the system stamps arrivals with, is set back or
// forward amid a flood to a group: the datagrams still come out in the order
// they came, and those after the step while the flood goes on.
void TestListener::groupKeepsOrderAcrossClockStep()
{
    QFETCH(qint64, step);
    std::vector<Syslog::UdpSocket> group =
        Syslog::UdpSocket::bindGroup(AF_INET, m_port, 8 * Syslog::UdpSocket::LargeBufferBytes);
    QVERIFY(group.size() >= 8);
    Syslog::HandOver handOver([] {});
    QList<QByteArray> served;
    const Syslog::HandOver::BatchConsumer collect = collectInto(served);
    constexpr int stepAfter = 10'000;
    constexpr int total = 40'000;
    std::atomic<int> sent = 0;
    const auto unstep = qScopeGuard([] { stepAtNs = std::numeric_limits<qint64>::max(); });
    {
        Syslog::Receiver receiver(std::move(group), handOver, 0, steppedClocks);
        // A steady flood, one datagram every 10 µs: the sockets are never
        // quiet for the millisecond after which everything read is let go,
        // so only the order lets datagrams go.
        std::thread flood([&] {
            const TestSocket sender(AF_INET);
            QElapsedTimer pace;
            pace.start();
            for (int i = 0; i < total; ++i) {
                while (pace.nsecsElapsed() < qint64(i) * 10'000) {
                }
                if (i == stepAfter) {
                    stepByNs = step;
                    stepAtNs = Syslog::readSystemClocks().wallNs;
                }
                sender.sendToLoopback(m_port, QByteArray::number(i));
                sent = i + 1;
            }
        });
        const auto servedBeyond = [&](int number) {
            handOver.serve(collect);
            return !served.isEmpty() && served.last().toInt() >= number;
        };
        // Lines from well after the step come while the flood still goes on.
        while (!servedBeyond(stepAfter + 2'000) && sent < total)
            QThread::usleep(200);
        const int sentWhenServed = sent;
        flood.join();
        QVERIFY2(sentWhenServed < total, "the lines after the step were held until the flood ended");
        QTRY_VERIFY_WITH_TIMEOUT(
            (handOver.serve(collect), quint64(served.size()) + handOver.lostCount() >= total), 20000);
    }
    handOver.serveAll(collect);
    QCOMPARE(quint64(served.size()) + handOver.lostCount(), quint64(total));
    const int disorder = outOfOrder(served);
    QVERIFY2(disorder == 0,
             qPrintable(QStringLiteral("%1 of %2 lines out of order").arg(disorder).arg(served.size())));
    QVERIFY2(served.size() > total / 2, "most of the flood was lost");
}

// While the handler works on the first datagram, the receiving thread goes on
// reading into its queue; with room for ten datagrams, the next thirty leave
// ten queued in order and twenty counted as lost, and the count is reported.
void TestListener::readsAheadWhileHandlerIsBusy()
{
    const QByteArray first = "<13>first";
    const TestSocket sender(AF_INET);
    Syslog::SyslogListener *listenerPointer = nullptr;
    QList<QByteArray> following;
    for (int i = 0; i < 30; ++i)
        following.append("<13>following " + QByteArray::number(i).rightJustified(2, '0'));
    Syslog::SyslogListener listener(m_port, [&](const Syslog::SyslogMessage &message) {
        m_received.append(message);
        if (message.RawText != first)
            return;
        for (const QByteArray &datagram : std::as_const(following))
            QVERIFY(sender.sendToLoopback(m_port, datagram));
        // A nested event loop, as a busy handler may run: it serves nothing.
        // It lasts longer than a serving slice, so the wake-up it swallowed
        // must not keep the queued lines waiting for the next datagram.
        QVERIFY(QTest::qWaitFor([&] { return listenerPointer->lostToOverload() == 20; }, 10000));
        QTest::qWait(50);
        QCOMPARE(m_received.size(), 1);
    });
    listenerPointer = &listener;
    listener.setReadAheadLimit(10 * (following[0].size() + Syslog::HandOver::BytesPerDatagramBeyondText));
    QSignalSpy lossReports(&listener, &Syslog::SyslogListener::overloadLossChanged);
    listener.setActive(true);
    QVERIFY(sender.sendToLoopback(m_port, first));

    QTRY_COMPARE(m_received.size(), 11);
    QCOMPARE(rawTexts(m_received), QList<QByteArray>{first} + following.first(10));
    // Reported at least once, the last time with the whole count.
    QTRY_VERIFY(!lossReports.isEmpty() && lossReports.last()[0].value<quint64>() == 20);
    QCOMPARE(listener.lostToOverload(), quint64(20));
}

// Datagrams that the system dropped because the socket's buffer was full are
// counted too: the count comes with the next datagram read.
void TestListener::systemDropsAreCounted()
{
    Syslog::UdpSocket socket = Syslog::UdpSocket::bindWildcard(AF_INET, m_port);
    const int smallest = 1; // raised by the system to its minimum: room for very few datagrams
    QCOMPARE(::setsockopt(socket.descriptor(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest), 0);
    const TestSocket sender(AF_INET);
    constexpr int sent = 100;
    for (int i = 0; i < sent; ++i)
        QVERIFY(sender.sendToLoopback(m_port, QByteArray(200, 'x')));

    QList<QByteArray> served;
    Syslog::HandOver handOver([] {});
    const Syslog::HandOver::BatchConsumer collect = collectInto(served);
    {
        Syslog::Receiver receiver(alone(std::move(socket)), handOver, 0);
        QTRY_VERIFY((handOver.serve(collect), !served.isEmpty()));
        QVERIFY(sender.sendToLoopback(m_port, "marker"));
        QTRY_VERIFY((handOver.serve(collect), served.last() == "marker"));
    }
    const quint64 kept = quint64(served.size() - 1);
    QVERIFY2(kept < sent, "the small buffer held every datagram");
    QCOMPARE(handOver.lostCount(), sent - kept);
}

// The system drops a flood while the receiving side cannot read, and no
// datagram follows to bring its count: the count is read from the sockets
// themselves, so the loss is reported within about a second all the same.
void TestListener::systemDropsReportedWhenNothingFollows()
{
    Syslog::SyslogListener listener(m_port, recorder());
    QSignalSpy lossReports(&listener, &Syslog::SyslogListener::overloadLossChanged);
    listener.setActive(true);
    // More than the buffers of a socket or a group hold (8 MiB, some 10,000 such datagrams).
    const int sent = floodWhileStopped(m_port, 40000);
    QCOMPARE(sent, 40000);

    const auto reported = [&] {
        return lossReports.isEmpty() ? 0 : lossReports.last()[0].value<quint64>();
    };
    QTRY_VERIFY_WITH_TIMEOUT(reported() + quint64(m_received.size()) == quint64(sent), 1500);
    QVERIFY2(m_received.size() < sent, "the buffers held the whole flood");
    QCOMPARE(listener.lostToOverload(), reported());
}

// The UI thread moves the whole queue aside at once to serve it; the share of
// a receiving thread must still count what waits there until it is served, or
// the read-ahead would grow without bound while a backlog is served.
void TestListener::shareIsFreedOnlyAsServed()
{
    constexpr qsizetype cost = 100 + Syslog::HandOver::BytesPerDatagramBeyondText;
    Syslog::HandOver handOver([] {});
    handOver.setLimitBytes(3000 * cost);
    for (int i = 0; i < 50; ++i) {
        Syslog::ReceivedBlock block = blockOf(60);
        handOver.deliver(0, block);
    }
    QCOMPARE(handOver.lostCount(), quint64(0));

    // The first chunk is whole deliveries up to at least 128 datagrams: 3 of
    // 60. Only their room is free while it is being served.
    qsizetype firstChunk = 0;
    qsizetype served = 0;
    handOver.serveAll([&](const Syslog::DatagramBatch &chunk) {
        if (firstChunk == 0) {
            firstChunk = qsizetype(chunk.size());
            Syslog::ReceivedBlock block = blockOf(1100);
            handOver.deliver(0, block);
        }
        served += qsizetype(chunk.size());
    });
    QCOMPARE(firstChunk, 180);
    QCOMPARE(handOver.lostCount(), quint64(1100 - 180));
    QCOMPARE(served, 3000 + 180);
}

// A stream's inlet never loses: a block that does not fit its share stays with
// its thread, whole, until serving has made room; a block larger than the
// whole share goes on alone; the last block of a thread goes on beyond it.
void TestListener::inletWaitsForRoomInsteadOfLosing()
{
    constexpr qsizetype cost = 100 + Syslog::HandOver::BytesPerDatagramBeyondText;
    Syslog::HandOver handOver([] {});
    handOver.setLimitBytes(100 * cost);
    Syslog::DatagramInlet inlet(handOver, 16);
    Syslog::ReceivedBlock first = blockOf(60);
    QVERIFY(inlet.tryDeliver(first));
    Syslog::ReceivedBlock second = blockOf(60);
    QVERIFY(!inlet.tryDeliver(second));
    QCOMPARE(second.size(), size_t(60));
    qsizetype served = 0;
    const auto count = [&served](const Syslog::DatagramBatch &chunk) {
        served += qsizetype(chunk.size());
    };
    handOver.serveAll(count);
    QVERIFY(inlet.tryDeliver(second));
    QVERIFY(second.empty());
    handOver.serveAll(count);
    Syslog::ReceivedBlock large = blockOf(150);
    QVERIFY(inlet.tryDeliver(large));
    Syslog::ReceivedBlock last = blockOf(70);
    inlet.deliverLast(last);
    handOver.serveAll(count);
    QCOMPARE(served, 60 + 60 + 150 + 70);
    QCOMPARE(handOver.lostCount(), quint64(0));
}

// A backlog that takes several serving slices asks to be served again after
// each one, until nothing is left (the consumer is called once per wake-up, as
// the event loop does).
void TestListener::backlogIsServedToTheEnd()
{
    int wakes = 0;
    Syslog::HandOver handOver([&wakes] { ++wakes; });
    for (int i = 0; i < 40; ++i) {
        Syslog::ReceivedBlock block = blockOf(64);
        handOver.deliver(0, block);
    }
    handOver.wake();

    int served = 0;
    const auto slowConsumer = [&served](const Syslog::DatagramBatch &chunk) {
        served += int(chunk.size());
        QThread::msleep(20); // longer than a serving slice
    };
    for (int calls = 0; calls < wakes && calls < 100; ++calls)
        handOver.serve(slowConsumer);
    QCOMPARE(served, 40 * 64);
}

// A served block comes back to a receiving thread with its buffer, so reading
// allocates nothing once the blocks have grown; the served copies are the UI
// thread's own and outlive the block.
void TestListener::servedBlocksAreReused()
{
    Syslog::HandOver handOver([] {});
    Syslog::ReceivedBlock block = blockOf(10);
    const char *buffer = block.bytes(0).data();
    handOver.deliver(0, block);
    Syslog::DatagramBatch served;
    handOver.serveAll([&served](const Syslog::DatagramBatch &chunk) { served = chunk; });
    QCOMPARE(served.size(), size_t(10));

    Syslog::ReceivedBlock next = blockOf(1);
    handOver.deliver(0, next);
    QVERIFY(next.empty());
    next.append("<13>reused", "::1");
    QCOMPARE(static_cast<const void *>(next.bytes(0).data()), static_cast<const void *>(buffer));
    QCOMPARE(served.front().bytes, QByteArray(100, 'x'));
    QCOMPARE(served.front().senderAddress, QByteArray("127.0.0.1"));
}

// The receiving thread, not the UI thread, runs with the short slice that lets
// it take the processor as soon as a datagram wakes it.
void TestListener::receivingThreadAsksForShortSlice()
{
    if (timeSliceNs(pid_t(::gettid())) == 0)
        QSKIP("this kernel does not report time slices");
    Syslog::HandOver handOver([] {});
    Syslog::Receiver receiver(alone(Syslog::UdpSocket::bindWildcard(AF_INET, m_port)), handOver, 0);
    pid_t receiving = 0;
    QTRY_VERIFY((receiving = threadNamed("corvane-receive")) != 0);
    QTRY_COMPARE(timeSliceNs(receiving), Syslog::ShortSliceNs);
    QVERIFY(timeSliceNs(pid_t(::gettid())) != Syslog::ShortSliceNs);
}

// A modal box runs a nested event loop; hand-overs are served there.
void TestListener::servedInsideNestedEventLoop()
{
    QEventLoop modal;
    Syslog::SyslogListener listener(m_port, [&](const Syslog::SyslogMessage &message) {
        m_received.append(message);
        modal.quit();
    });
    listener.setActive(true);
    QTimer::singleShot(0, &listener,
                       [this] { QVERIFY(TestSocket(AF_INET).sendToLoopback(m_port, "modal")); });
    QTimer::singleShot(10000, &modal, &QEventLoop::quit);
    modal.exec();
    QCOMPARE(rawTexts(m_received), QList<QByteArray>{"modal"});
}

void TestListener::bindConflict_data()
{
    QTest::addColumn<int>("takenFamily");
    QTest::newRow("ipv4 taken") << AF_INET;
    QTest::newRow("ipv6 taken") << AF_INET6;
}

void TestListener::bindConflict()
{
    QFETCH(int, takenFamily);
    if (takenFamily == AF_INET6 && !hasIpv6())
        QSKIP("no IPv6 on this system");

    Syslog::SyslogListener listener(m_port, recorder());
    {
        const TestSocket squatter(takenFamily);
        QVERIFY(squatter.bindWildcard(m_port));
        try {
            listener.setActive(true);
            QFAIL("switching on succeeded");
        } catch (const Util::Error &error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Could not bind socket. Address and port are already in use."));
        }
        QVERIFY(!listener.isActive());
    }
    // Nothing stays bound: the port is free for both families again.
    QVERIFY(TestSocket(AF_INET).bindWildcard(m_port));
    if (hasIpv6())
        QVERIFY(TestSocket(AF_INET6).bindWildcard(m_port));
}

void TestListener::switchingIsIdempotent()
{
    Syslog::SyslogListener listener(m_port, recorder());
    listener.setActive(false);
    listener.setActive(true);
    listener.setActive(true);
    QVERIFY(listener.isActive());
    listener.setActive(false);
    listener.setActive(false);
    QVERIFY(!listener.isActive());

    listener.setActive(true);
    QVERIFY(TestSocket(AF_INET).sendToLoopback(m_port, "again"));
    QTRY_COMPARE(m_received.size(), 1);
}

void TestListener::throwingHandlerDoesNotStopNext()
{
    Syslog::SyslogListener listener(m_port, [this](const Syslog::SyslogMessage &message) {
        m_received.append(message);
        if (message.RawText == "std")
            throw std::runtime_error("failed");
        throw Util::Error(QStringLiteral("Cannot open file"));
    });
    listener.setActive(true);
    const TestSocket sender(AF_INET);
    const QList<QByteArray> sent = {"one", "std", "three"};
    for (const QByteArray &datagram : sent)
        QVERIFY(sender.sendToLoopback(m_port, datagram));

    QTRY_COMPARE(m_received.size(), sent.size());
    QCOMPARE(rawTexts(m_received), sent);
    QVERIFY(listener.isActive());
    QVERIFY(sender.sendToLoopback(m_port, "after"));
    QTRY_COMPARE(m_received.size(), sent.size() + 1);
}

// A receiving thread has handed a datagram over and waits, but the UI thread
// has not come to serve it yet: stopping must not wait for a thread that waits
// for it. Switching off still serves the datagram; destruction drops it
// without calling the handler, whose world may already be gone.
void TestListener::stopWithPendingHandOver_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::addColumn<QList<QByteArray>>("handled");
    QTest::newRow("switch off") << false << QList<QByteArray>{"pending"};
    QTest::newRow("destroy") << true << QList<QByteArray>{};
}

void TestListener::stopWithPendingHandOver()
{
    QFETCH(bool, destroy);
    QFETCH(QList<QByteArray>, handled);

    auto listener = std::make_unique<Syslog::SyslogListener>(m_port, recorder());
    WakeSwallower swallower;
    listener->installEventFilter(&swallower);
    listener->setActive(true);
    QVERIFY(TestSocket(AF_INET).sendToLoopback(m_port, "pending"));
    QTRY_COMPARE(swallower.swallowed, 1);
    listener->removeEventFilter(&swallower);
    QVERIFY(m_received.isEmpty());

    if (destroy) {
        listener.reset();
    } else {
        listener->setActive(false);
        QVERIFY(!listener->isActive());
    }
    QCOMPARE(rawTexts(m_received), handled);
}

// Datagrams that have reached the socket when the listener is switched off
// are served, even those the receiving thread has not read yet: the handler
// has not been reached at all (the UI thread was busy) when switching off.
void TestListener::switchOffServesWhatWaitsInTheSocket()
{
    Syslog::SyslogListener listener(m_port, recorder());
    WakeSwallower swallower;
    listener.installEventFilter(&swallower);
    listener.setActive(true);
    const TestSocket sender(AF_INET);
    QList<QByteArray> sent;
    for (int i = 0; i < 200; ++i) {
        sent.append("<13>queued " + QByteArray::number(i));
        QVERIFY(sender.sendToLoopback(m_port, sent.last()));
    }
    listener.setActive(false);
    QCOMPARE(rawTexts(m_received), sent);
    QCOMPARE(listener.lostToOverload(), quint64(0));
}

// The handler switches the listener off while the receiving thread may still
// be queueing.
void TestListener::switchOffFromHandler()
{
    Syslog::SyslogListener *listenerPointer = nullptr;
    Syslog::SyslogListener listener(m_port, [&](const Syslog::SyslogMessage &message) {
        m_received.append(message);
        listenerPointer->setActive(false);
    });
    listenerPointer = &listener;
    listener.setActive(true);
    QVERIFY(TestSocket(AF_INET).sendToLoopback(m_port, "last"));

    QTRY_VERIFY(!listener.isActive());
    QCOMPARE(rawTexts(m_received), QList<QByteArray>{"last"});
}

QTEST_GUILESS_MAIN(TestListener)
#include "tst_listener.moc"
