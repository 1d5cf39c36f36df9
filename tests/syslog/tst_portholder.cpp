// Who holds a UDP port: the system's socket tables and the processes' open
// descriptors, read from the real /proc and from a small copy of its parts.
#include "syslog/portholder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Each private slot runs as one test case; fromTheTables runs once for each row that
// fromTheTables_data adds.
class TestPortHolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thisProcessHoldsItsSocket();
    void fromTheTables_data();
    void fromTheTables();
    void texts();
};

namespace {

// Creates any missing parent directories first, so a path such as 812/comm can be written into an
// empty temporary directory. The QVERIFY only leaves this helper, so a file that cannot be opened
// shows up as a recorded failure while the calling test goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The column heading of the socket tables. Each table written below begins with it, so the rows
// under it sit where they would in the system's own files.
const QByteArray heading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode ref pointer drops\n";

} // namespace

void TestPortHolder::thisProcessHoldsItsSocket()
{
    // Binding to port 0 with an all-zero address lets the system pick a free port. getsockname
    // then reads which port it chose.
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    QCOMPARE(::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    QCOMPARE(::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);

    // Reads the real system tables. The socket bound above belongs to this process, so the holder
    // must name this process.
    const auto holder = Syslog::udpPortHolder(port);
    QVERIFY(holder);
    QCOMPARE(holder->process, QCoreApplication::applicationPid());
    // The program name kept for a process is its executable's file name cut to 15 characters, so
    // the expected name is cut the same way.
    QCOMPARE(holder->program, QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1).left(15));
    ::close(socket);
    // Once the socket is closed no process holds the port, so no holder is found.
    QVERIFY(!Syslog::udpPortHolder(port));
}

void TestPortHolder::fromTheTables_data()
{
    QTest::addColumn<QByteArray>("udp");
    QTest::addColumn<QByteArray>("udp6");
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("program");
    // Its inode column reads 81234, the same number that the fd link below names. That number ties
    // this table row to process 812.
    const QByteArray v4 =
        "  101: 00000000:0202 00000000:0000 07 00000000:00000000 00:00000000 00000000   104        0 "
        "81234 2 0000000000000000 0\n";
    // The same socket in the IPv6 table only. A port held there alone must still be found.
    const QByteArray v6 =
        "  55: 00000000000000000000000000000000:0202 00000000000000000000000000000000:0000 07 "
        "00000000:00000000 00:00000000 00000000   104        0 81234 2 0000000000000000 0\n";
    // Matches the v4 row except in the local port field, so it names a port other than 514.
    const QByteArray otherPort =
        "  101: 00000000:0203 00000000:0000 07 00000000:00000000 00:00000000 00000000   "
        "104        0 81234 2 0000000000000000 0\n";
    QTest::newRow("IPv4, named") << v4 << QByteArray() << QByteArray("socket:[81234]") << true << "rsyslogd";
    QTest::newRow("IPv6, named") << QByteArray() << v6 << QByteArray("socket:[81234]") << true << "rsyslogd";
    // The descriptor names another inode. The table still shows the port as held, but no process
    // matches, so the holder has an empty program and process 0.
    QTest::newRow("another user's process") << v4 << QByteArray() << QByteArray("socket:[99]") << true << "";
    QTest::newRow("another port") << otherPort << QByteArray() << QByteArray("socket:[81234]") << false << "";
}

void TestPortHolder::fromTheTables()
{
    QFETCH(QByteArray, udp);
    QFETCH(QByteArray, udp6);
    QFETCH(QByteArray, link);
    QFETCH(bool, held);
    QFETCH(QString, program);
    // A directory laid out like /proc, holding the two tables and process 812's comm and fd
    // entries. It is handed to udpPortHolder as the root to read.
    QTemporaryDir proc;
    writeFile(proc.filePath(QStringLiteral("net/udp")), heading + udp);
    writeFile(proc.filePath(QStringLiteral("net/udp6")), heading + udp6);
    writeFile(proc.filePath(QStringLiteral("812/comm")), "rsyslogd\n");
    QDir().mkpath(proc.filePath(QStringLiteral("812/fd")));
    // The link's target is the text socket:[N], the form a descriptor link to a socket takes.
    QCOMPARE(
        ::symlink(link.constData(), QFile::encodeName(proc.filePath(QStringLiteral("812/fd/3"))).constData()),
        0);
    QDir().mkpath(proc.filePath(QStringLiteral("self")));

    // The second argument points the lookup at the temporary tree instead of the real /proc.
    const auto holder = Syslog::udpPortHolder(514, proc.path());
    QCOMPARE(bool(holder), held);
    if (!held)
        return;
    QCOMPARE(holder->program, program);
    // The process number is 0 exactly when no program could be named.
    QCOMPARE(holder->process, program.isEmpty() ? 0 : 812);
}

void TestPortHolder::texts()
{
    const Syslog::PortHolder rsyslog{QStringLiteral("rsyslogd"), 812};
    QVERIFY(Syslog::portHeldText(514, rsyslog)
                .startsWith(QStringLiteral("UDP port 514 is held by rsyslogd, process 812. ")));
    // A default PortHolder has no name, so the text falls back to "another program".
    QVERIFY(Syslog::portHeldText(514, Syslog::PortHolder{})
                .startsWith(QStringLiteral("UDP port 514 is held by another program. ")));
    QCOMPARE(Syslog::portHeldNotice(514, rsyslog),
             QStringLiteral("Port 514 held by rsyslogd — trying again"));
    // With no holder at all, the notice leaves out the "by ..." part.
    QCOMPARE(Syslog::portHeldNotice(514, std::nullopt), QStringLiteral("Port 514 held — trying again"));
}

QTEST_GUILESS_MAIN(TestPortHolder)
#include "tst_portholder.moc"
