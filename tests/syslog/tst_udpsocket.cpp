// A bind the system refuses for lack of rights says so, apart from a port in
// use; a group of sockets that shares the port holds it alone and gets the
// datagrams spread over its members.
#include "common/error.h"
#include "syslog/sockets/udpsocket.h"

#include <QFile>
#include <QtTest>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A port below 1024 that the system reserves for privileged programs, or 0
// where it reserves none.
quint16 privilegedPort()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const int start = file.readAll().trimmed().toInt();
    return start > 7 ? 7 : 0;
}

// The error binding `port` gives, as an unprivileged user: run in a child
// process that gives up root first (root may bind any port).
QString bindErrorWithoutPrivilege(quint16 port)
{
    const auto attempt = [port]() -> QString {
        try {
            Syslog::UdpSocket::bindWildcard(AF_INET, port);
            return QStringLiteral("bound");
        } catch (const Util::Error &error) {
            return error.message();
        }
    };
    if (::geteuid() != 0)
        return attempt();
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const QByteArray message = (::setgid(65534) == 0 && ::setuid(65534) == 0)
                                       ? attempt().toUtf8()
                                       : QByteArrayLiteral("could not drop root");
        [[maybe_unused]] const ssize_t written =
            ::write(channel[1], message.constData(), size_t(message.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray message;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, got);
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return QString::fromUtf8(message);
}

// A port no UDP socket holds at this moment.
quint16 freePort()
{
    const Syslog::UdpSocket probe = Syslog::UdpSocket::bindWildcard(AF_INET, 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(probe.descriptor(), reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

QString bindError(const std::function<void()> &bind)
{
    try {
        bind();
        return QStringLiteral("bound");
    } catch (const Util::Error &error) {
        return error.message();
    }
}

} // namespace

class TestUdpSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bindRefusedForLackOfRights();
    void groupHoldsThePortAlone();
    void groupSpreadsDatagrams();
};

void TestUdpSocket::bindRefusedForLackOfRights()
{
    const quint16 port = privilegedPort();
    if (port == 0)
        QSKIP("this system lets every program bind low ports (net.ipv4.ip_unprivileged_port_start)");
    const QString message = bindErrorWithoutPrivilege(port);
    QVERIFY2(message.startsWith(QStringLiteral("Could not bind socket. UDP port 7 needs a privilege this "
                                               "program lacks. Allow it with \"sudo setcap "
                                               "cap_net_bind_service=+ep ")),
             qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("\"sudo sysctl net.ipv4.ip_unprivileged_port_start=7\".")),
             qPrintable(message));
}

// As many members as it takes for their buffers to hold the room asked for;
// a second program, plain or grouped, finds the port in use.
void TestUdpSocket::groupHoldsThePortAlone()
{
    const quint16 port = freePort();
    const int room = 3 * Syslog::UdpSocket::LargeBufferBytes;
    const std::vector<Syslog::UdpSocket> group = Syslog::UdpSocket::bindGroup(AF_INET, port, room);
    const int granted = group.front().receiveBufferBytes();
    QCOMPARE(int(group.size()), std::min((room + granted - 1) / granted, 64));

    const QString inUse = QStringLiteral("Could not bind socket. Address and port are already in use.");
    QCOMPARE(bindError([port] { Syslog::UdpSocket::bindWildcard(AF_INET, port); }), inUse);
    QCOMPARE(bindError([port] { Syslog::UdpSocket::bindGroup(AF_INET, port); }), inUse);
}

void TestUdpSocket::groupSpreadsDatagrams()
{
    const quint16 port = freePort();
    const std::vector<Syslog::UdpSocket> group =
        Syslog::UdpSocket::bindGroup(AF_INET, port, 4 * Syslog::UdpSocket::LargeBufferBytes);
    QVERIFY(group.size() >= 4);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 200; ++i)
        ::sendto(sender, "<13>x", 5, 0, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::close(sender);

    int membersWithDatagrams = 0;
    for (const Syslog::UdpSocket &member : group) {
        char byte = 0;
        membersWithDatagrams += ::recv(member.descriptor(), &byte, 1, MSG_DONTWAIT) > 0 ? 1 : 0;
    }
    QVERIFY2(membersWithDatagrams >= 2, "one socket took every datagram");
}

QTEST_GUILESS_MAIN(TestUdpSocket)
#include "tst_udpsocket.moc"
