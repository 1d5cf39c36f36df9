/*
 * Runs a real rsyslog or syslog-ng as a child process and reads back the lines it writes. find()
 * locates the program and the arguments and environment it needs. The constructor fills the
 * temporary directory's paths into the configuration text. start() writes that text to a file,
 * launches the program and polls the port until connections succeed. lines() then reads the output
 * file a piece at a time, keeping a byte offset and an unfinished tail between calls, and the
 * destructor stops the process through stop().
 */
#include "peerreceiver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Where scripts/deps.sh unpacks syslog-ng (it conflicts with rsyslog as a
// package); CMake passes the same place.
QString peersDirectory()
{
    // A non-empty CORVANE_PEERS_DIR wins. Otherwise the folder lies under XDG_CACHE_HOME, or under
    // ~/.cache when that variable is unset.
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_PEERS_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString cache =
        qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + QStringLiteral("/.cache"));
    return cache + QStringLiteral("/corvane-peers");
}

bool acceptsConnections(quint16 port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(probe);
    return accepted;
}

} // namespace

PeerReceiver::Program PeerReceiver::find(Kind kind)
{
    Program program;
    // Only /usr/sbin and /sbin are searched. "-n" keeps rsyslogd in the foreground, so the started
    // process is the receiver itself.
    if (kind == Kind::Rsyslog) {
        program.executable = QStandardPaths::findExecutable(
            QStringLiteral("rsyslogd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (program.executable.isEmpty())
            program.problem = QStringLiteral("rsyslogd is not installed (scripts/deps.sh installs it)");
        program.arguments = {QStringLiteral("-n")};
        return program;
    }
    // A syslog-ng of the system, else the one unpacked for the tests.
    program.executable =
        QStandardPaths::findExecutable(QStringLiteral("syslog-ng"), {QStringLiteral("/usr/sbin")});
    // Stays empty for a syslog-ng found in /usr/sbin, so the module folder below is then the
    // system's /usr/lib/syslog-ng.
    QString root;
    if (program.executable.isEmpty()) {
        root = peersDirectory() + QStringLiteral("/syslog-ng");
        program.executable = root + QStringLiteral("/usr/sbin/syslog-ng");
        if (!QFileInfo(program.executable).isExecutable()) {
            program.problem =
                QStringLiteral("syslog-ng is neither installed nor unpacked in %1 (scripts/deps.sh "
                               "unpacks it)")
                    .arg(root);
            return program;
        }
        // The unpacked binary finds its libraries only through this LD_LIBRARY_PATH entry.
        program.environment = {QStringLiteral("LD_LIBRARY_PATH=") + root +
                               QStringLiteral("/usr/lib/syslog-ng")};
    }
    // Module folders are named "3.*". With QDir's default name sort, constLast() takes the last of
    // them in name order.
    const QStringList versions =
        QDir(root + QStringLiteral("/usr/lib/syslog-ng")).entryList({QStringLiteral("3.*")}, QDir::Dirs);
    if (versions.isEmpty()) {
        program.problem = QStringLiteral("no module folder of syslog-ng in %1/usr/lib/syslog-ng").arg(root);
        return program;
    }
    program.arguments = {QStringLiteral("-F"), QStringLiteral("--no-caps"),
                         QStringLiteral("--module-path=") + root + QStringLiteral("/usr/lib/syslog-ng/") +
                             versions.constLast()};
    return program;
}

// The placeholders are replaced once, here, so every start() of this object writes the same
// configuration. Merged channels let diagnostics() return standard output and error together.
PeerReceiver::PeerReceiver(Kind kind, const QString &configuration) : m_kind(kind)
{
    m_configuration = configuration;
    m_configuration.replace(QStringLiteral("@DIR@"), m_directory.path());
    m_configuration.replace(QStringLiteral("@OUTPUT@"), m_directory.filePath(QStringLiteral("received.log")));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

PeerReceiver::~PeerReceiver()
{
    stop();
}

QString PeerReceiver::start(quint16 port)
{
    const Program program = find(m_kind);
    if (!program.problem.isEmpty())
        return program.problem;
    const QString configurationFile = m_directory.filePath(QStringLiteral("receiver.conf"));
    QFile file(configurationFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_configuration.toUtf8()) < 0)
        return file.errorString();
    file.close();
    // Creates "work" in the temporary directory for configurations that keep their work files
    // there.
    QDir(m_directory.path()).mkdir(QStringLiteral("work"));

    QStringList arguments = program.arguments;
    const QString dir = m_directory.path();
    // The pid, persist and control files all go into the temporary directory, so the receiver
    // writes nothing outside it.
    if (m_kind == Kind::Rsyslog)
        arguments << QStringLiteral("-f") << configurationFile << QStringLiteral("-i")
                  << dir + QStringLiteral("/pid");
    else
        arguments << QStringLiteral("-f") << configurationFile << QStringLiteral("-R")
                  << dir + QStringLiteral("/persist") << QStringLiteral("-p") << dir + QStringLiteral("/pid")
                  << QStringLiteral("-c") << dir + QStringLiteral("/control");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &variable : program.environment)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    m_process.setProcessEnvironment(environment);
    m_process.start(program.executable, arguments);
    if (!m_process.waitForStarted())
        return program.executable + QStringLiteral(": ") + m_process.errorString();

    QElapsedTimer waited;
    waited.start();
    // Polls every 20 ms for up to 20 seconds. It gives up early if the process has ended, and puts
    // the process's output into the reason returned.
    while (!acceptsConnections(port)) {
        if (m_process.state() != QProcess::Running || waited.elapsed() > 20'000)
            return QStringLiteral("%1 takes no connections on port %2: %3")
                .arg(program.executable)
                .arg(port)
                .arg(QString::fromLocal8Bit(diagnostics()));
        QThread::msleep(20);
    }
    return QString();
}

void PeerReceiver::stop()
{
    // Returns at once when the process was never started or has already ended, so the destructor
    // may always call it.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Allows 20 seconds after SIGTERM, then kills the process. The final wait makes sure it has
    // finished either way.
    if (!m_process.waitForFinished(20'000))
        m_process.kill();
    m_process.waitForFinished();
}

const QList<QByteArray> &PeerReceiver::lines()
{
    QFile file(m_directory.filePath(QStringLiteral("received.log")));
    // When the file does not exist yet, the lines so far come back unchanged.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_readBytes))
        return m_lines;
    const QByteArray added = file.readAll();
    m_readBytes += added.size();
    m_partial += added;
    qsizetype start = 0;
    // For example, "a\nb\nc" appends "a" and "b" and keeps "c" in m_partial until a later call
    // brings its line feed.
    for (qsizetype end; (end = m_partial.indexOf('\n', start)) >= 0; start = end + 1)
        m_lines.append(m_partial.sliced(start, end - start));
    m_partial.remove(0, start);
    return m_lines;
}

QByteArray PeerReceiver::diagnostics()
{
    // readAll() takes what has been read so far out of the process's buffer, so a second call
    // returns only what came after the first.
    return m_process.readAll();
}
