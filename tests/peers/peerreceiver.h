#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real syslog receiver (rsyslog or syslog-ng) run as a process of the test's
// own, unprivileged in what it touches: its configuration, work files and the
// one file it writes each message to, as a line of a template, lie in a
// temporary directory. It listens on 127.0.0.1 only; the tests run it in a
// network of their own (see PrivateNetwork), so it never meets the machine's
// syslog ports.
class PeerReceiver
{
public:
    enum class Kind
    {
        Rsyslog,  // imtcp: octet-counted frames (or line feeds)
        SyslogNg, // network() (line feeds) or syslog() (octet-counted frames)
    };

    // Where the program is, or why it cannot run here (for a skip).
    struct Program
    {
        QString executable;
        QStringList arguments;   // before the configuration's
        QStringList environment; // added to the process's
        QString problem;
    };
    static Program find(Kind kind);

    // `configuration` is the receiver's configuration file, with "@DIR@" for
    // the temporary directory and "@OUTPUT@" for the file it writes to.
    PeerReceiver(Kind kind, const QString &configuration);
    ~PeerReceiver();

    QString directory() const { return m_directory.path(); }
    // Starts it and waits until it takes connections on `port`; why not, or empty.
    QString start(quint16 port);
    // Stops it the orderly way (SIGTERM) and waits until it has ended.
    void stop();

    // The lines written so far (without their line feeds), read on from
    // where the last look stopped.
    const QList<QByteArray> &lines();
    // What it said on standard error and output, for a failing test's message.
    QByteArray diagnostics();

private:
    Kind m_kind;
    QTemporaryDir m_directory;
    QString m_configuration;
    QProcess m_process;
    qint64 m_readBytes = 0;
    QByteArray m_partial;
    QList<QByteArray> m_lines;
};
