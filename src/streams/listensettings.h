#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What corvane.ini's [General] section says about receiving syslog over TCP
// and TLS: ListenTcp and ListenTls (a port each; empty, the default, is off),
// TlsCertificate and TlsKey (the server's certificate, with its chain, and its
// key: PEM files) and TlsClientCa (authorities whose certificate every client
// must show; empty: none asked for).
namespace Streams {

struct ListenSettings
{
    quint16 tcpPort = 0; // 0: off
    quint16 tlsPort = 0; // 0: off
    QString certificateFile;
    QString keyFile;
    QString clientCaFile; // empty: no client certificate asked for

    bool operator==(const ListenSettings &) const = default;
};

// The keys' values as the file holds them.
struct ListenSettingsText
{
    QString listenTcp;
    QString listenTls;
    QString tlsCertificate;
    QString tlsKey;
    QString tlsClientCa;
};

// Reads the keys; a file named without a directory lies in `programDir`.
// Every problem is appended to `problems` as a sentence that names the key,
// the file `iniPath` and what follows ("ListenTcp in /x/corvane.ini: "51x" is
// not a port number (1 to 65535). Syslog over TCP is not received."); the
// listener it concerns stays off, the other one still applies.
ListenSettings parseListenSettings(const ListenSettingsText &text, const QString &programDir,
                                   const QString &iniPath, QStringList &problems);

} // namespace Streams
