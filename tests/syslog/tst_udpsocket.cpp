// A bind the system refuses for lack of rights says so, apart from a port in use.
#include "common/error.h"
#include "syslog/udpsocket.h"

#include <QFile>
#include <QtTest>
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

} // namespace

class TestUdpSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bindRefusedForLackOfRights();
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

QTEST_GUILESS_MAIN(TestUdpSocket)
#include "tst_udpsocket.moc"
