#include "syslog/portholder.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <unistd.h>

namespace Syslog {

namespace {

// The inodes of the sockets bound to `port` in one table of /proc/net:
// "  sl  local_address rem_address   st ... inode ...", the local address as
// hexadecimal "address:port".
QSet<QByteArray> socketInodes(const QString &table, quint16 port)
{
    QFile file(table);
    QSet<QByteArray> inodes;
    if (!file.open(QIODevice::ReadOnly))
        return inodes;
    file.readLine(); // the heading
    const QByteArray portField = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 10)
            continue;
        const QByteArray &local = fields[1];
        if (local.endsWith(':' + portField) && fields[9] != "0")
            inodes.insert(fields[9]);
    }
    return inodes;
}

// What a descriptor's link in /proc says, such as "socket:[81234]".
QByteArray linkText(const QString &path)
{
    char text[64];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return length > 0 ? QByteArray(text, length) : QByteArray();
}

std::optional<PortHolder> processHolding(const QString &procRoot, const QSet<QByteArray> &inodes)
{
    const QStringList processes = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : processes) {
        bool numeric = false;
        const qint64 process = name.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString descriptors = procRoot + QLatin1Char('/') + name + QStringLiteral("/fd");
        // Unreadable for another user's process: skipped.
        for (const QString &descriptor : QDir(descriptors).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray target = linkText(descriptors + QLatin1Char('/') + descriptor);
            for (const QByteArray &inode : inodes) {
                if (target == "socket:[" + inode + ']') {
                    QFile comm(procRoot + QLatin1Char('/') + name + QStringLiteral("/comm"));
                    const QString program = comm.open(QIODevice::ReadOnly)
                                                ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                                : QString();
                    return PortHolder{program, process};
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<PortHolder> udpPortHolder(quint16 port, const QString &procRoot)
{
    const QSet<QByteArray> inodes = socketInodes(procRoot + QStringLiteral("/net/udp"), port) +
                                    socketInodes(procRoot + QStringLiteral("/net/udp6"), port);
    if (inodes.isEmpty())
        return std::nullopt;
    if (const auto holder = processHolding(procRoot, inodes))
        return holder;
    return PortHolder{};
}

QString portHeldText(quint16 port, const std::optional<PortHolder> &holder)
{
    const QString held = holder && !holder->program.isEmpty()
                             ? QStringLiteral("UDP port %1 is held by %2, process %3.")
                                   .arg(port)
                                   .arg(holder->program)
                                   .arg(holder->process)
                             : QStringLiteral("UDP port %1 is held by another program.").arg(port);
    return held +
           QStringLiteral(" Stop it (a system service with \"sudo systemctl stop\" and its name) or have it "
                          "listen on another port.");
}

QString portHeldNotice(quint16 port, const std::optional<PortHolder> &holder)
{
    const QString by =
        holder && !holder->program.isEmpty() ? QStringLiteral(" by ") + holder->program : QString();
    return QStringLiteral("Port %1 held%2 — trying again").arg(port).arg(by);
}

} // namespace Syslog
