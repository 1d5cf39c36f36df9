/*
 * Turns the raw ini texts into ListenSettings and collects one sentence per problem instead of
 * failing. Each port is checked on its own, so a bad ListenTcp leaves ListenTls working, and the
 * reverse. TLS is then turned off if it shares the TCP port or lacks a certificate or key file;
 * the TCP port is kept in both cases.
 */
#include "streams/listensettings.h"

#include <QDir>
#include <optional>

namespace Streams {

namespace {

// A whole decimal number from 1 to 65535, blanks around it allowed.
std::optional<quint16> portNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    // More than five characters cannot be 1 to 65535; leading zeros within five still pass,
    // "00514" giving 514, while signs fail the digit check.
    if (trimmed.isEmpty() || trimmed.size() > 5)
        return std::nullopt;
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    // After the checks above toInt cannot fail, and the value is at most 99999.
    const int port = trimmed.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

QString filePath(const QString &text, const QString &programDir)
{
    const QString trimmed = text.trimmed();
    // Relative names resolve against programDir and absolute ones are kept; blank stays empty, so
    // the checks below see the file as missing.
    return trimmed.isEmpty() ? QString() : QDir(programDir).absoluteFilePath(trimmed);
}

quint16 readPort(const QString &key, const QString &text, const QString &transport, const QString &iniPath,
                 QStringList &problems)
{
    // Blank means off and is no problem; only text that is not a port is reported.
    if (text.trimmed().isEmpty())
        return 0;
    if (const std::optional<quint16> port = portNumber(text))
        return *port;
    problems.append(
        QStringLiteral("%1 in %2: \"%3\" is not a port number (1 to 65535). Syslog over %4 is not "
                       "received.")
            .arg(key, iniPath, text.trimmed(), transport));
    return 0;
}

} // namespace

ListenSettings parseListenSettings(const ListenSettingsText &text, const QString &programDir,
                                   const QString &iniPath, QStringList &problems)
{
    ListenSettings settings;
    settings.tcpPort =
        readPort(QStringLiteral("ListenTcp"), text.listenTcp, QStringLiteral("TCP"), iniPath, problems);
    settings.tlsPort =
        readPort(QStringLiteral("ListenTls"), text.listenTls, QStringLiteral("TLS"), iniPath, problems);
    settings.certificateFile = filePath(text.tlsCertificate, programDir);
    settings.keyFile = filePath(text.tlsKey, programDir);
    settings.clientCaFile = filePath(text.tlsClientCa, programDir);
    // Without a TLS port the certificate and key are not checked, though their paths are still
    // filled in.
    if (settings.tlsPort == 0)
        return settings;
    // tlsPort is nonzero here, so this is a real clash: ListenTcp=6514 with ListenTls=6514 keeps
    // TCP and turns TLS off.
    if (settings.tlsPort == settings.tcpPort) {
        problems.append(
            QStringLiteral("ListenTcp and ListenTls in %1 name the same port, %2. Syslog over TLS is "
                           "not received.")
                .arg(iniPath)
                .arg(settings.tlsPort));
        settings.tlsPort = 0;
    } else if (settings.certificateFile.isEmpty() || settings.keyFile.isEmpty()) {
        problems.append(QStringLiteral("ListenTls in %1 needs TlsCertificate and TlsKey: the files of this "
                                       "computer's certificate and of its key (PEM). Syslog over TLS is not "
                                       "received.")
                            .arg(iniPath));
        settings.tlsPort = 0;
    }
    return settings;
}

} // namespace Streams
