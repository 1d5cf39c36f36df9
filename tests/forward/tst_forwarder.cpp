// Forwarding to real receivers on loopback: a UDP socket, and a TCP server that
// reads octet-counted frames and can go away and come back on the same port.
#include "faults.h"
#include "forward/forwarder.h"
#include "forward/framing.h"
#include "forward/resolution.h"
#include "forward/selfforward.h"
#include "forward/target.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using Forward::Forwarder;
using Forward::ForwardTarget;
using Forward::Transport;
using State = Forwarder::Status::State;

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The port of an IPv4 or IPv6 socket.
quint16 localPort(int descriptor)
{
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length);
    // sin_port and sin6_port sit at the same offset, so reading the IPv6 field also gives an IPv4
    // socket's port.
    static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
    return ntohs(address.sin6_port);
}

// A UDP receiver on 127.0.0.1, or on the address given (its port 0).
class UdpReceiver
{
public:
    UdpReceiver() : UdpReceiver(loopback(0)) {}
    // The family is read from the address itself and sizeof address is the concrete type's size,
    // so sockaddr_in and sockaddr_in6 each bind with their own length.
    template <typename Address>
    explicit UdpReceiver(const Address &address)
        : m_descriptor(
              ::socket(reinterpret_cast<const sockaddr &>(address).sa_family, SOCK_DGRAM | SOCK_NONBLOCK, 0))
    {
        ::bind(m_descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }
    ~UdpReceiver() { ::close(m_descriptor); }
    quint16 port() const { return localPort(m_descriptor); }

    // Every datagram waiting so far, appended to received().
    const QList<QByteArray> &received()
    {
        // 65536 bytes hold any UDP payload, so no datagram is cut short.
        char buffer[65536];
        // The socket is nonblocking: recv gives -1 once nothing waits; a count of 0 is an empty
        // datagram and is kept, as udpOneDatagramEach needs.
        for (ssize_t count; (count = ::recv(m_descriptor, buffer, sizeof buffer, 0)) >= 0;)
            m_received.append(QByteArray(buffer, count));
        return m_received;
    }

private:
    int m_descriptor;
    QList<QByteArray> m_received;
};

// A TCP server on 127.0.0.1 that takes one connection at a time and splits
// what it reads into octet-counted frames.
class TcpReceiver
{
public:
    explicit TcpReceiver(quint16 port = 0) { listen(port); }
    ~TcpReceiver() { goAway(); }

    quint16 port() const { return m_port; }

    bool listen(quint16 port)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = loopback(port);
        if (::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0)
            return false;
        // With port 0 the kernel chose one; it is read back here.
        m_port = localPort(m_listener);
        return true;
    }

    // Closes the connection and stops listening.
    void goAway()
    {
        // Each descriptor is set to -1 after closing, so a second goAway, as the destructor makes,
        // closes nothing twice.
        for (int *descriptor : {&m_connection, &m_listener}) {
            if (*descriptor >= 0)
                ::close(*descriptor);
            *descriptor = -1;
        }
        // Bytes of an unfinished frame go with the connection; frames already split stay.
        m_stream.clear();
    }

    bool connected()
    {
        // pump accepts a waiting connection, so this is true from the first accepted connection
        // until goAway.
        pump();
        return m_connection >= 0;
    }

    const QList<QByteArray> &frames()
    {
        // Every call pumps, so tests poll frames() in QTRY loops to make the receiver read at all.
        pump();
        return m_frames;
    }

    QByteArray malformed() const { return m_malformed; }

private:
    void pump()
    {
        // One connection at a time: a new one is accepted only when none is held.
        if (m_connection < 0 && m_listener >= 0)
            m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
        if (m_connection < 0)
            return;
        char buffer[65536];
        // Reads until nothing more waits or the peer closed.
        for (ssize_t count; (count = ::recv(m_connection, buffer, sizeof buffer, 0)) > 0;)
            m_stream.append(buffer, count);
        // Splits "length, blank, bytes" frames: for "9 <13>hello" the blank is at 1, the length 9,
        // and the frame needs 1 + 1 + 9 = 11 bytes in the stream.
        for (;;) {
            const qsizetype blank = m_stream.indexOf(' ');
            if (blank < 0)
                break;
            bool ok = false;
            const qsizetype length = m_stream.left(blank).toLongLong(&ok);
            // A length that is not a number, not positive or written with a leading zero makes the
            // rest of the stream malformed; it is kept in m_malformed and dropped, and parsing
            // starts again on later bytes.
            if (!ok || length <= 0 || m_stream.startsWith('0')) {
                m_malformed = m_stream;
                m_stream.clear();
                break;
            }
            // A frame not yet whole waits for more bytes.
            if (m_stream.size() < blank + 1 + length)
                break;
            m_frames.append(m_stream.mid(blank + 1, length));
            m_stream.remove(0, blank + 1 + length);
        }
    }

    int m_listener = -1;
    int m_connection = -1;
    quint16 m_port = 0;
    QByteArray m_stream;
    QList<QByteArray> m_frames;
    QByteArray m_malformed;
};

QString systemError(const char *what)
{
    // errno is read here, so this must be called right after the failing call, before anything
    // else can change it.
    return QStringLiteral("%1 failed: %2")
        .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// A network of this thread's own (and of the threads it starts meanwhile), with
// only its loopback interface, up and holding the link-local address fe80::1.
// The thread goes back to the machine's network when it ends. Needs root.
class PrivateNetwork
{
public:
    PrivateNetwork()
    {
        // A network namespace needs root; without it the test reads the problem and skips.
        if (::geteuid() != 0) {
            m_problem = QStringLiteral("needs root for a network namespace (tests run as root in CI)");
            return;
        }
        // The thread's current namespace is kept open so the destructor can return to it with
        // setns.
        m_previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        // unshare with CLONE_NEWNET moves only the calling thread into a new network namespace.
        if (m_previous < 0 || ::unshare(CLONE_NEWNET) != 0) {
            m_problem = systemError("unshare(CLONE_NEWNET)");
            return;
        }
        m_problem = setUpLoopback();
    }
    ~PrivateNetwork()
    {
        // m_previous is -1 when the namespace was never left, and then nothing is restored.
        if (m_previous >= 0) {
            ::setns(m_previous, CLONE_NEWNET);
            ::close(m_previous);
        }
    }
    // Empty when the network is there.
    QString problem() const { return m_problem; }

private:
    static QString setUpLoopback()
    {
        // The IPv6 datagram socket serves only as a handle for the ioctls; SIOCSIFADDR on it takes
        // an IPv6 address.
        const int control = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq up{};
        std::strcpy(up.ifr_name, "lo");
        // Loopback in a new namespace starts down.
        up.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
        if (::ioctl(control, SIOCSIFFLAGS, &up) != 0) {
            ::close(control);
            return systemError("bringing lo up");
        }
        // The kernel's in6_ifreq: address, prefix length, interface.
        struct
        {
            in6_addr address;
            quint32 prefixLength;
            int interface;
        } linkLocal{};
        ::inet_pton(AF_INET6, "fe80::1", &linkLocal.address);
        // The address gets a /64 prefix on lo.
        linkLocal.prefixLength = 64;
        linkLocal.interface = int(::if_nametoindex("lo"));
        const bool added = ::ioctl(control, SIOCSIFADDR, &linkLocal) == 0;
        ::close(control);
        return added ? QString() : systemError("adding fe80::1 to lo");
    }

    int m_previous = -1;
    QString m_problem;
};

qsizetype threadCount()
{
    // One directory per thread under /proc/self/task.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// A name server on 127.0.0.2 port 53 that keeps the questions it reads and
// answers them, each with "no such name", only when told to.
class NameServer
{
public:
    NameServer() : m_descriptor(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address = loopback(53);
        address.sin_addr.s_addr = htonl(0x7f000002);
        if (::bind(m_descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            m_problem = systemError("binding 127.0.0.2 port 53");
    }
    ~NameServer() { ::close(m_descriptor); }
    QString problem() const { return m_problem; }

    bool asked()
    {
        // Reads first, so polling asked() both takes in questions and reports whether any came.
        read();
        return m_askedAny;
    }

    void answerAll()
    {
        read();
        // Each answer is its question sent back with the DNS header changed, to the address it
        // came from.
        for (auto &[question, asker] : m_unanswered) {
            QByteArray answer = question;
            // Sets the response bit in the header's first flag byte.
            answer[2] = char(answer[2] | 0x80);                       // a response,
            answer[3] = char(0x83);                                   // recursion available, no such name
            // Bytes 6 to 11 are the answer, authority and additional counts; the question count
            // and question stay.
            std::fill(answer.begin() + 6, answer.begin() + 12, '\0'); // no records
            ::sendto(m_descriptor, answer.constData(), size_t(answer.size()), 0,
                     reinterpret_cast<const sockaddr *>(&asker), sizeof asker);
        }
        m_unanswered.clear();
    }

private:
    void read()
    {
        char buffer[1500];
        sockaddr_in asker{};
        socklen_t length = sizeof asker;
        // Only datagrams of at least the 12-byte DNS header are kept; the loop stops at the first
        // read that gives less, including none waiting.
        for (ssize_t count; (count = ::recvfrom(m_descriptor, buffer, sizeof buffer, 0,
                                                reinterpret_cast<sockaddr *>(&asker), &length)) >= 12;
             length = sizeof asker) {
            m_unanswered.emplace_back(QByteArray(buffer, count), asker);
            m_askedAny = true;
        }
    }

    int m_descriptor;
    QString m_problem;
    bool m_askedAny = false;
    std::vector<std::pair<QByteArray, sockaddr_in>> m_unanswered;
};

// Files of the system's resolver replaced for this test, in the test's own
// mount namespace, and put back when it ends. Needs root.
class ResolverFiles
{
public:
    ~ResolverFiles()
    {
        // Each bind mount made by replace is undone, which puts the system's file back.
        for (const QString &path : std::as_const(m_replaced))
            Faults::unmount(path);
    }

    // Empty when `systemPath` now reads `text`; otherwise why not.
    QString replace(const QString &systemPath, const QByteArray &text)
    {
        // The replacement keeps the file's name, inside a temporary folder that lives as long as
        // this object.
        const QString replacement = m_directory.filePath(QFileInfo(systemPath).fileName());
        QFile file(replacement);
        // A short write counts as a failure.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return file.errorString();
        file.close();
        // The written file is bind-mounted over the system path.
        QString problem = Faults::bindMount(replacement, systemPath, true);
        // Only mounts that worked are recorded for undoing.
        if (problem.isEmpty())
            m_replaced.append(systemPath);
        return problem;
    }

private:
    QTemporaryDir m_directory;
    QStringList m_replaced;
};

Forward::ForwarderOptions quickRetries()
{
    Forward::ForwarderOptions options;
    // Retries from 20 ms up to 200 ms, so reconnects in the tests come quickly.
    options.firstRetry = std::chrono::milliseconds(20);
    options.longestRetry = std::chrono::milliseconds(200);
    return options;
}

ForwardTarget target(Transport transport, quint16 port)
{
    return ForwardTarget{transport, QByteArrayLiteral("127.0.0.1"), port};
}

QList<QByteArray> numbered(const QByteArray &prefix, int first, int count)
{
    QList<QByteArray> messages;
    // prefix followed by each number from first to first + count - 1.
    for (int i = first; i < first + count; ++i)
        messages.append(prefix + QByteArray::number(i));
    return messages;
}

} // namespace

class TestForwarder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseTarget_data();
    void parseTarget();
    void octetCountedFrames();
    void resolve_data();
    void resolve();
    void udpOneDatagramEach();
    void tcpFramesInOrder();
    void tcpPeerGoesAwayAndComesBack();
    void overflowIsCounted();
    void queueHoldsItsBoundInMemory();
    void stopsWhilePeerIsDown();
    void stopsWhileResolverHangs();
    void linkLocalGoesOutOnItsInterface();
    void missingInterfaceIsReported();
    void selfForwardProblem_data();
    void selfForwardProblem();
    void neverForwardsToItself_data();
    void neverForwardsToItself();
};

void TestForwarder::parseTarget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("normalized");

    // Normalized text: scheme in lower case, blanks trimmed, port 514 when left out, a trailing
    // slash dropped; a user part, a path or an unbracketed IPv6 address is refused.
    QTest::newRow("udp") << QStringLiteral("udp://192.168.1.10:514") << true
                         << QStringLiteral("udp://192.168.1.10:514");
    QTest::newRow("tcp name") << QStringLiteral("tcp://logs.example.lan:10514") << true
                              << QStringLiteral("tcp://logs.example.lan:10514");
    QTest::newRow("upper-case scheme, blanks")
        << QStringLiteral("  TCP://central:601 ") << true << QStringLiteral("tcp://central:601");
    QTest::newRow("no port") << QStringLiteral("udp://central") << true
                             << QStringLiteral("udp://central:514");
    QTest::newRow("v6") << QStringLiteral("tcp://[fd00::1]:514") << true
                        << QStringLiteral("tcp://[fd00::1]:514");
    QTest::newRow("v6 no port") << QStringLiteral("udp://[fd00::1]") << true
                                << QStringLiteral("udp://[fd00::1]:514");
    QTest::newRow("trailing slash") << QStringLiteral("udp://central:514/") << true
                                    << QStringLiteral("udp://central:514");
    QTest::newRow("other scheme") << QStringLiteral("http://central:514") << false << QString();
    QTest::newRow("no scheme") << QStringLiteral("central:514") << false << QString();
    QTest::newRow("port 0") << QStringLiteral("udp://central:0") << false << QString();
    QTest::newRow("port 65536") << QStringLiteral("udp://central:65536") << false << QString();
    QTest::newRow("port text") << QStringLiteral("udp://central:syslog") << false << QString();
    QTest::newRow("empty port") << QStringLiteral("udp://central:") << false << QString();
    QTest::newRow("empty host") << QStringLiteral("udp://:514") << false << QString();
    QTest::newRow("v6 unbracketed") << QStringLiteral("udp://fd00::1:514") << false << QString();
    QTest::newRow("v6 unclosed") << QStringLiteral("udp://[fd00::1:514") << false << QString();
    QTest::newRow("user part") << QStringLiteral("tcp://me@central:514") << false << QString();
    QTest::newRow("path") << QStringLiteral("tcp://central:514/x") << false << QString();
    // A zone after % is accepted only on a bracketed link-local IPv6 address, as an interface name
    // or number, and kept as written.
    QTest::newRow("link-local, interface")
        << QStringLiteral("udp://[fe80::1%eth0]:514") << true << QStringLiteral("udp://[fe80::1%eth0]:514");
    QTest::newRow("link-local, interface number")
        << QStringLiteral("tcp://[FE80::a:b%2]") << true << QStringLiteral("tcp://[FE80::a:b%2]:514");
    QTest::newRow("link-local, usual names") << QStringLiteral("udp://[fe80::1%enp3s0.100]:10514") << true
                                             << QStringLiteral("udp://[fe80::1%enp3s0.100]:10514");
    // wlx0123456789ab has 15 characters and is accepted; the next row adds a 16th and is refused.
    QTest::newRow("link-local, longest name") << QStringLiteral("udp://[fe80::1%wlx0123456789ab]") << true
                                              << QStringLiteral("udp://[fe80::1%wlx0123456789ab]:514");
    QTest::newRow("zone too long") << QStringLiteral("udp://[fe80::1%wlx0123456789abc]") << false
                                   << QString();
    QTest::newRow("empty zone") << QStringLiteral("udp://[fe80::1%]:514") << false << QString();
    QTest::newRow("zone, control character")
        << QStringLiteral("udp://[fe80::1%eth\x01]:514") << false << QString();
    QTest::newRow("zone, blank") << QStringLiteral("udp://[fe80::1%eth 0]:514") << false << QString();
    QTest::newRow("zone, slash") << QStringLiteral("udp://[fe80::1%eth/0]:514") << false << QString();
    QTest::newRow("two zones") << QStringLiteral("udp://[fe80::1%eth0%1]:514") << false << QString();
    QTest::newRow("zone, not link-local") << QStringLiteral("udp://[fd00::1%eth0]:514") << false << QString();
    QTest::newRow("zone, not an address") << QStringLiteral("udp://[central%eth0]:514") << false << QString();
    QTest::newRow("zone, unbracketed") << QStringLiteral("udp://fe80::1%eth0:514") << false << QString();
    QTest::newRow("zone, IPv4") << QStringLiteral("udp://192.168.1.10%eth0:514") << false << QString();
}

void TestForwarder::parseTarget()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, normalized);
    const auto parsed = Forward::parseForwardTarget(text);
    // parseForwardTarget gives back an empty result for text it refuses.
    QCOMPARE(bool(parsed), valid);
    if (parsed)
        QCOMPARE(parsed->text(), normalized);
}

void TestForwarder::octetCountedFrames()
{
    QByteArray stream;
    Forward::appendOctetCountedFrame(stream, "<13>hello");
    Forward::appendOctetCountedFrame(stream, QByteArray("two\nlines \0x", 12));
    // Each frame is its length in decimal, a blank, then the bytes as they are: 9 for "<13>hello",
    // 12 for the second, which holds a newline and a NUL; 11 + 15 = 26 bytes in all.
    QCOMPARE(stream, QByteArray("9 <13>hello12 two\nlines \0x", 26));
}

void TestForwarder::resolve_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("family"); // AF_UNSPEC: none in particular
    QTest::addColumn<uint>("scope");
    QTest::addColumn<bool>("resolved");

    // The loopback interface's index, the scope expected for %lo.
    const uint loopbackInterface = ::if_nametoindex("lo");
    QTest::newRow("IPv4") << QByteArray("127.0.0.1") << AF_INET << 0u << true;
    QTest::newRow("IPv6") << QByteArray("::1") << AF_INET6 << 0u << true;
    QTest::newRow("link-local, interface")
        << QByteArray("fe80::1%lo") << AF_INET6 << loopbackInterface << true;
    // A numeric zone becomes the scope as it stands.
    QTest::newRow("link-local, interface number") << QByteArray("fe80::1%7") << AF_INET6 << 7u << true;
    QTest::newRow("link-local, no such interface")
        << QByteArray("fe80::1%nosuch0") << AF_INET6 << 0u << false;
    // A name may resolve to IPv4, IPv6 or both, so no family is required.
    QTest::newRow("name") << QByteArray("localhost") << AF_UNSPEC << 0u << true;
}

void TestForwarder::resolve()
{
    QFETCH(QByteArray, host);
    QFETCH(int, family);
    QFETCH(uint, scope);
    QFETCH(bool, resolved);

    // Resolution works in the background; its readyDescriptor becomes readable when it is done.
    const Forward::Resolution resolution(host, 514, SOCK_DGRAM);
    pollfd ready = {resolution.readyDescriptor(), POLLIN, 0};
    // Waits up to 5 seconds for the result.
    QCOMPARE(::poll(&ready, 1, 5000), 1);
    QVERIFY(resolution.isDone());
    // failure() is empty exactly when the host resolved, and then at least one address came.
    QCOMPARE(!resolution.failure(), resolved);
    QCOMPARE(resolution.addresses().empty(), !resolved);
    for (const Forward::SocketAddress &address : resolution.addresses()) {
        const sa_family_t found = address.storage.ss_family;
        QVERIFY(family == AF_UNSPEC ? found == AF_INET || found == AF_INET6 : found == family);
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address.storage);
        QCOMPARE(ntohs(v6->sin6_port), 514); // where both keep it
        if (found == AF_INET6)
            QCOMPARE(v6->sin6_scope_id, scope);
    }
}

void TestForwarder::udpOneDatagramEach()
{
    UdpReceiver receiver;
    Forwarder forwarder(target(Transport::Udp, receiver.port()), quickRetries());
    // An empty message and one of 8192 bytes are each sent as one datagram too, bytes as they are.
    const QList<QByteArray> messages = {"<13>first", QByteArray("bytes \xff\0 as they are\n", 22),
                                        QByteArray(), QByteArray(8192, 'x')};
    forwarder.forward(messages);
    // Polls received() until all four arrived, in order.
    QTRY_COMPARE(receiver.received(), messages);
    QTRY_COMPARE(forwarder.status().state, State::Connected);
    QCOMPARE(forwarder.overflowCount(), quint64(0));
}

void TestForwarder::tcpFramesInOrder()
{
    TcpReceiver receiver;
    Forwarder forwarder(target(Transport::Tcp, receiver.port()), quickRetries());
    // Many at once and one by one, so both chunked and single sends are seen.
    const QList<QByteArray> burst = numbered("<13>burst line with some text ", 0, 5000);
    // 5000 lines in one call.
    forwarder.forward(burst);
    QList<QByteArray> expected = burst;
    for (const QByteArray &single : {QByteArray("one\nwith LF"), QByteArray(), QByteArray("two")}) {
        forwarder.forward({single});
        // An empty datagram has no octet-counted form; it is left out.
        if (!single.isEmpty())
            expected.append(single);
    }
    QTRY_COMPARE(receiver.frames().size(), expected.size());
    QCOMPARE(receiver.frames(), expected);
    // malformed() empty: every frame the forwarder wrote had a valid length.
    QCOMPARE(receiver.malformed(), QByteArray());
    QTRY_COMPARE(forwarder.status().state, State::Connected);
}

void TestForwarder::tcpPeerGoesAwayAndComesBack()
{
    auto receiver = std::make_unique<TcpReceiver>();
    const quint16 port = receiver->port();
    Forwarder forwarder(target(Transport::Tcp, port), quickRetries());
    // Records each status report from here on.
    QSignalSpy statusChanges(&forwarder, &Forwarder::statusChanged);
    forwarder.forward(numbered("before ", 0, 3));
    QTRY_COMPARE(receiver->frames(), numbered("before ", 0, 3));

    // Closing the listener refuses the forwarder's next attempts.
    receiver->goAway();
    QTRY_COMPARE(forwarder.status().state, State::Interrupted);
    // An interruption comes with a problem text.
    QVERIFY(!forwarder.status().problem.isEmpty());

    // Queued while nobody listens, delivered once the receiver is back.
    forwarder.forward(numbered("while away ", 0, 100));
    // A few refused attempts, each reported.
    const qsizetype reportsSoFar = statusChanges.size();
    // At least two more reports while nobody listens: each refused retry is reported.
    QTRY_VERIFY(statusChanges.size() >= reportsSoFar + 2);
    QCOMPARE(forwarder.status().state, State::Interrupted);
    // The same port, which SO_REUSEADDR allows at once.
    receiver = std::make_unique<TcpReceiver>(port);
    // listen worked; otherwise the port would still be 0.
    QCOMPARE(receiver->port(), port);
    QTRY_COMPARE(forwarder.status().state, State::Connected);
    forwarder.forward(numbered("after ", 0, 2));
    // Lines queued while away come before those sent after the reconnect.
    const QList<QByteArray> expected = numbered("while away ", 0, 100) + numbered("after ", 0, 2);
    QTRY_COMPARE(receiver->frames().size(), expected.size());
    QCOMPARE(receiver->frames(), expected);
    QCOMPARE(forwarder.overflowCount(), quint64(0));
    QVERIFY(statusChanges.size() >= 3);
}

void TestForwarder::overflowIsCounted()
{
    // A port nobody listens on yet: the queue fills and the rest is counted.
    auto placeholder = std::make_unique<TcpReceiver>();
    const quint16 port = placeholder->port();
    placeholder.reset();

    Forward::ForwarderOptions options = quickRetries();
    // Room for exactly ten messages of ten bytes each, with the forwarder's own per-message cost
    // added.
    options.queueBytes = 10 * (10 + Forwarder::BytesPerMessageBeyondText);
    Forwarder forwarder(target(Transport::Tcp, port), options);
    QSignalSpy overflowed(&forwarder, &Forwarder::overflowed);
    // "message 10" to "message 29": twenty messages of ten bytes.
    const QList<QByteArray> messages = numbered("message ", 10, 20); // 10 bytes each
    forwarder.forward(messages);
    // The overflow is counted within forward() itself, without waiting: ten of the twenty did not
    // fit.
    QCOMPARE(forwarder.overflowCount(), quint64(10));
    // One signal for the batch that overflowed, not one per message.
    QTRY_COMPARE(overflowed.size(), 1);

    // The ten that fitted arrive when the receiver comes, oldest first.
    TcpReceiver receiver(port);
    QTRY_COMPARE(receiver.frames().size(), 10);
    QCOMPARE(receiver.frames(), messages.first(10));
}

void TestForwarder::queueHoldsItsBoundInMemory()
{
    // A receiver that accepts and never reads, behind a small window: the
    // forwarder soon waits for it with its hands full, and the queue fills.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Set before listen so the accepted connection takes on the small receive buffer.
    const int smallWindow = 4096;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &smallWindow, sizeof smallWindow);
    const sockaddr_in address = loopback(0);
    QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 1), 0);

    Forward::ForwarderOptions options = quickRetries();
    // A 4 MiB bound for the queue in memory.
    options.queueBytes = 4 * 1024 * 1024;
    Forwarder forwarder(target(Transport::Tcp, localPort(listener)), options);
    int connection = -1;
    // Tried in the QTRY loop until the forwarder's connection arrives; nothing is ever read from
    // it.
    const auto accepted = [&] {
        if (connection < 0)
            connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return connection >= 0;
    };
    QTRY_VERIFY(accepted());
    QTRY_COMPARE(forwarder.status().state, State::Connected);

    // Lines of one byte and empty ones, which cost the queue far more than
    // their bytes; the batches are freed as they go, as the listener's are.
    constexpr int Each = 1'000'000;
    constexpr int Batch = 10'000;
    // glibc's mallinfo2: uordblks counts bytes allocated on the heap and hblkhd those in memory
    // maps; together they are the memory in use.
    const auto inUse = [] {
        const struct mallinfo2 books = ::mallinfo2();
        return qint64(books.uordblks + books.hblkhd);
    };
    const qint64 inUseBefore = inUse();
    qint64 mostGrown = 0;
    for (const QByteArrayView line : {QByteArrayView("x"), QByteArrayView("")}) {
        for (int sent = 0; sent < Each; sent += Batch) {
            // Each its own copy, as the listener makes them.
            QList<QByteArray> batch;
            for (int i = 0; i < Batch; ++i)
                batch.append(line.toByteArray());
            forwarder.forward(batch);
            // The batch is released right away, so what stays in use is what the forwarder kept.
            batch.clear();
            // The largest growth over the start, measured after each batch.
            mostGrown = std::max(mostGrown, inUse() - inUseBefore);
        }
    }

    // Without refusals the bound was never reached and the check below would prove nothing.
    QVERIFY2(forwarder.overflowCount() > 0, "nothing was refused");
#ifndef __SANITIZE_ADDRESS__ // that allocator keeps its own books
    // Beside the queue, the thread holds one take and one chunk for the socket.
    constexpr qsizetype slack = 1024 * 1024;
    // Growth may exceed the 4 MiB bound by at most 1 MiB.
    QVERIFY2(mostGrown <= options.queueBytes + slack,
             qPrintable(QStringLiteral("%1 bytes more in use").arg(mostGrown)));
#else
    Q_UNUSED(mostGrown);
#endif
    ::close(connection);
    ::close(listener);
}

void TestForwarder::stopsWhilePeerIsDown()
{
    // 192.0.2.1 (TEST-NET-1) does not answer, or has no route in a namespace;
    // either way the forwarder must end at once.
    QElapsedTimer timer;
    timer.start();
    {
        Forwarder forwarder(ForwardTarget{Transport::Tcp, QByteArrayLiteral("192.0.2.1"), 514},
                            quickRetries());
        // The forwarder is destroyed at the end of the block while it may still be connecting.
        forwarder.forward({"x"});
    }
    // Destruction took under 2 seconds.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
}

void TestForwarder::stopsWhileResolverHangs()
{
    NameServer nameServer;
    // Binding port 53 needs root; the test skips when it fails.
    QSKIP_UNLESS(nameServer.problem());
    ResolverFiles files;
    // Lookups go to the fake server only, waiting 3 seconds for a single attempt.
    QSKIP_UNLESS(files.replace(QStringLiteral("/etc/resolv.conf"),
                               "nameserver 127.0.0.2\noptions timeout:3 attempts:1\n"));
    // Names are looked up through DNS alone, so /etc/hosts cannot answer.
    QSKIP_UNLESS(files.replace(QStringLiteral("/etc/nsswitch.conf"), "hosts: dns\n"));
    const qsizetype threadsBefore = threadCount();

    auto forwarder = std::make_unique<Forwarder>(
        ForwardTarget{Transport::Tcp, QByteArrayLiteral("central.corvane.test"), 514}, quickRetries());
    forwarder->forward({"x"});
    // Once the question arrived, a lookup is under way and unanswered.
    QTRY_VERIFY(nameServer.asked());
    QElapsedTimer timer;
    timer.start();
    forwarder.reset();
    // The forwarder goes in under 500 ms though the lookup would wait 3 seconds.
    QVERIFY2(timer.elapsed() < 500, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));

    // The resolving thread, left alone, ends when its answer comes after all.
    QVERIFY(threadCount() > threadsBefore);
    // Answers every question each time it is polled; once the answer reaches the left thread, it
    // ends and the count returns to where it was.
    const auto resolverEnded = [&] {
        nameServer.answerAll();
        return threadCount() == threadsBefore;
    };
    QTRY_VERIFY(resolverEnded());
}

void TestForwarder::linkLocalGoesOutOnItsInterface()
{
    const PrivateNetwork network;
    QSKIP_UNLESS(network.problem());
    sockaddr_in6 linkLocal{};
    linkLocal.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, "fe80::1", &linkLocal.sin6_addr);
    // The scope is lo's index, so the receiver binds fe80::1 on lo.
    linkLocal.sin6_scope_id = ::if_nametoindex("lo");
    // The kernel takes a new address into use a moment after it was added.
    std::optional<UdpReceiver> receiver;
    // Creates a new receiver until bind works; port 0 means it has not yet.
    const auto bound = [&] {
        if (!receiver || receiver->port() == 0)
            receiver.emplace(linkLocal);
        return receiver->port() != 0;
    };
    QTRY_VERIFY(bound());

    // The zone %lo in the target text must lead the forwarder to send on lo.
    const auto scoped =
        Forward::parseForwardTarget(QStringLiteral("udp://[fe80::1%lo]:%1").arg(receiver->port()));
    QVERIFY(scoped);
    Forwarder forwarder(*scoped, quickRetries());
    forwarder.forward({"<13>over the link"});
    QTRY_COMPARE(receiver->received(), QList<QByteArray>{"<13>over the link"});
    QCOMPARE(forwarder.status().state, State::Connected);
}

void TestForwarder::missingInterfaceIsReported()
{
    // The text is valid even though no interface nosuch0 exists.
    const auto scoped = Forward::parseForwardTarget(QStringLiteral("udp://[fe80::1%nosuch0]:514"));
    QVERIFY(scoped);
    Forwarder forwarder(*scoped, quickRetries());
    // Without any forward call, the forwarder reports the missing interface on its own.
    QTRY_COMPARE(forwarder.status().state, State::Interrupted);
    QCOMPARE(forwarder.status().problem, QStringLiteral("This computer has no network interface nosuch0"));
}

void TestForwarder::selfForwardProblem_data()
{
    using Endpoints = QList<Forward::ListeningEndpoint>;
    QTest::addColumn<QString>("target");
    QTest::addColumn<Endpoints>("own");
    QTest::addColumn<bool>("refused");

    // Corvane's own listener in most rows: UDP port 514.
    const Endpoints udp514 = {{Transport::Udp, 514}};
    QTest::newRow("loopback") << QStringLiteral("udp://127.0.0.1:514") << udp514 << true;
    // The left-out port defaults to 514 and so matches.
    QTest::newRow("loopback, port left out") << QStringLiteral("udp://127.0.0.1") << udp514 << true;
    QTest::newRow("other loopback address") << QStringLiteral("udp://127.1.2.3:514") << udp514 << true;
    QTest::newRow("IPv6 loopback") << QStringLiteral("udp://[::1]:514") << udp514 << true;
    QTest::newRow("IPv4 wildcard") << QStringLiteral("udp://0.0.0.0:514") << udp514 << true;
    QTest::newRow("IPv6 wildcard") << QStringLiteral("udp://[::]:514") << udp514 << true;
    QTest::newRow("IPv4-mapped loopback") << QStringLiteral("udp://[::ffff:127.0.0.1]:514") << udp514 << true;
    QTest::newRow("localhost") << QStringLiteral("udp://localhost:514") << udp514 << true;
    // Case and a trailing dot make no difference to localhost.
    QTest::newRow("LOCALHOST.") << QStringLiteral("udp://LOCALHOST.:514") << udp514 << true;
    QTest::newRow("other port") << QStringLiteral("udp://127.0.0.1:515") << udp514 << false;
    // The same port over TCP is not one of the endpoints.
    QTest::newRow("other transport") << QStringLiteral("tcp://127.0.0.1:514") << udp514 << false;
    QTest::newRow("listening on TCP too") << QStringLiteral("tcp://[::1]:601")
                                          << Endpoints{{Transport::Udp, 514}, {Transport::Tcp, 601}} << true;
    QTest::newRow("listening on nothing") << QStringLiteral("udp://127.0.0.1:514") << Endpoints{} << false;
    QTest::newRow("elsewhere") << QStringLiteral("udp://198.51.100.7:514") << udp514 << false;
    QTest::newRow("IPv4-mapped, elsewhere")
        << QStringLiteral("udp://[::ffff:198.51.100.7]:514") << udp514 << false;
    QTest::newRow("IPv6, elsewhere") << QStringLiteral("udp://[2001:db8::7]:514") << udp514 << false;
    // A name other than localhost gives no problem here.
    QTest::newRow("name") << QStringLiteral("udp://central.example:514") << udp514 << false;

    // The addresses of this computer's other interfaces, as the machine has them.
    ifaddrs *first = nullptr;
    QCOMPARE(::getifaddrs(&first), 0);
    for (const ifaddrs *entry = first; entry; entry = entry->ifa_next) {
        // Entries without an address and loopback interfaces are passed over.
        if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const int family = entry->ifa_addr->sa_family;
        char text[INET6_ADDRSTRLEN] = {};
        if (family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr, text,
                        sizeof text);
            // An IPv4 address of any of this computer's interfaces is refused.
            QTest::addRow("%s, %s", entry->ifa_name, text)
                << QStringLiteral("udp://%1:514").arg(QLatin1String(text)) << udp514 << true;
            continue;
        }
        if (family != AF_INET6)
            continue;
        const auto *address = reinterpret_cast<const sockaddr_in6 *>(entry->ifa_addr);
        ::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text);
        // A global IPv6 address goes in brackets and is refused.
        if (!IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr)) {
            QTest::addRow("%s, %s", entry->ifa_name, text)
                << QStringLiteral("udp://[%1]:514").arg(QLatin1String(text)) << udp514 << true;
            continue;
        }
        // A link-local address is this computer only on its own interface.
        QTest::addRow("%s, %s on it", entry->ifa_name, text)
            << QStringLiteral("udp://[%1%%2]:514").arg(QLatin1String(text), QLatin1String(entry->ifa_name))
            << udp514 << true;
        // The same address with lo as its zone is a different destination, so it is allowed.
        QTest::addRow("%s, %s on lo", entry->ifa_name, text)
            << QStringLiteral("udp://[%1%lo]:514").arg(QLatin1String(text)) << udp514 << false;
    }
    ::freeifaddrs(first);
}

void TestForwarder::selfForwardProblem()
{
    QFETCH(QString, target);
    QFETCH(QList<Forward::ListeningEndpoint>, own);
    QFETCH(bool, refused);

    const auto parsed = Forward::parseForwardTarget(target);
    QVERIFY(parsed);
    const auto problem = Forward::selfForwardProblem(*parsed, own);
    QCOMPARE(bool(problem), refused);
    // The problem text names the target, the transport in capitals and the port.
    if (problem)
        QCOMPARE(*problem,
                 QStringLiteral("ForwardTo %1 leads back to Corvane itself, which takes %2 port %3 on "
                                "every address of this computer: every line would come round again, "
                                "without end. Nothing is forwarded.")
                     .arg(parsed->text(),
                          parsed->transport == Transport::Udp ? QStringLiteral("UDP") : QStringLiteral("TCP"))
                     .arg(parsed->port));
}

void TestForwarder::neverForwardsToItself_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("address") << QByteArray("127.0.0.1");
    QTest::newRow("name") << QByteArray("central.corvane.test");
}

void TestForwarder::neverForwardsToItself()
{
    QFETCH(QByteArray, host);
    ResolverFiles files;
    if (host == "central.corvane.test") {
        QSKIP_UNLESS(files.replace(QStringLiteral("/etc/hosts"), "127.0.0.1 central.corvane.test\n"));
        QSKIP_UNLESS(files.replace(QStringLiteral("/etc/nsswitch.conf"), "hosts: files\n"));
    }

    // Stands in for Corvane's own listener: whatever reaches it is forwarded again.
    UdpReceiver ownListener;
    Forward::ForwarderOptions options = quickRetries();
    // Retries start at 10 ms and grow to at most 1000 ms, so the check below can tell which
    // interval was used.
    options.firstRetry = std::chrono::milliseconds(10);
    options.longestRetry = std::chrono::milliseconds(1000);
    // The forwarder knows its own UDP endpoint, the port it is told to send to.
    options.ownEndpoints = {{Transport::Udp, ownListener.port()}};
    Forwarder forwarder(ForwardTarget{Transport::Udp, host, ownListener.port()}, options);
    qsizetype echoed = 0;
    QTimer echo;
    // Every millisecond, whatever reached the listener is forwarded again, so any line sent there
    // would loop back.
    QObject::connect(&echo, &QTimer::timeout, &forwarder, [&] {
        // Only datagrams not echoed yet.
        const QList<QByteArray> arrived = ownListener.received().sliced(echoed);
        echoed += arrived.size();
        forwarder.forward(arrived);
    });
    echo.start(1);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> reports;
    // Time of each status report since the start.
    connect(&forwarder, &Forwarder::statusChanged, this, [&] { reports.append(clock.elapsed()); });
    forwarder.forward({"<13>once"});

    // Two reports: the first refusal and one retry.
    QTRY_COMPARE(reports.size(), 2);
    QCOMPARE(forwarder.status().state, State::Interrupted);
    QCOMPARE(forwarder.status().problem,
             QStringLiteral("%1 leads back to Corvane itself at 127.0.0.1 port %2, so nothing is sent there")
                 .arg(QLatin1String(host))
                 .arg(ownListener.port()));
    // Nothing was ever sent to the listener.
    QCOMPARE(ownListener.received(), QList<QByteArray>());
    // Tried again after the longest interval, not the first.
    QVERIFY2(reports[1] - reports[0] >= 500,
             qPrintable(QStringLiteral("%1 ms").arg(reports[1] - reports[0])));
}

// A test main without a GUI.
QTEST_GUILESS_MAIN(TestForwarder)
#include "tst_forwarder.moc"
