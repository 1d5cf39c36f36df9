/*
 * Brings the TCP and TLS listening keys from the settings to the stream listener. apply parses the
 * key texts and compares the result, together with each TLS file's time and size, against what was
 * last applied. It restarts listening only when something differs or the last start was
 * incomplete. Listen errors arrive as one Util::Error whose paragraphs, separated by blank lines,
 * are each reworded as a settings problem. Counts from the listener become notices, and
 * noticesChanged fires only when the notices change.
 */
#include "engine/streamreception.h"

#include "common/error.h"
#include "settings/inisettings.h"
#include "streams/streamcounts.h"
#include "streams/streamlistener.h"

#include <QFileInfo>

namespace Engine {

namespace {

Streams::ListenSettingsText listenSettingsText(const Settings::IniSettings &settings)
{
    using namespace Settings::Keys;
    return {settings.text(ListenTcp), settings.text(ListenTls), settings.text(TlsCertificate),
            settings.text(TlsKey), settings.text(TlsClientCa)};
}

// The stream listener starts each of its messages with the key it concerns
// ("ListenTcp: Could not listen on TCP port 514. ..."); they are told as the
// other problems with corvane.ini are, with what follows from them.
QString problemWithKey(const QString &message, const QString &iniPath)
{
    // The key is the text before the first ": ". For example, "ListenTcp: Could not listen on TCP
    // port 514" becomes "ListenTcp in <path>: Could not listen on TCP port 514. Syslog over TCP is
    // not received."
    const qsizetype colon = message.indexOf(QLatin1String(": "));
    const QString key = message.left(colon);
    QString what = message.mid(colon + 2).trimmed();
    if (!what.endsWith(QLatin1Char('.')))
        what += QLatin1Char('.');
    // Every key other than ListenTcp, including the certificate and key entries, is reported as
    // TLS.
    const QString transport =
        key == Settings::Keys::ListenTcp.name ? QStringLiteral("TCP") : QStringLiteral("TLS");
    return QStringLiteral("%1 in %2: %3 Syslog over %4 is not received.").arg(key, iniPath, what, transport);
}

} // namespace

StreamReception::StreamReception(Syslog::SyslogListener &listener, QObject *parent)
    : QObject(parent), m_listener(new Streams::StreamListener(listener, this))
{
    connect(m_listener, &Streams::StreamListener::countsChanged, this, &StreamReception::countsChanged);
}

StreamReception::~StreamReception() = default;

QStringList StreamReception::apply(const Settings::IniSettings &settings, const QString &programDir)
{
    QStringList problems;
    const Streams::ListenSettings wanted =
        Streams::parseListenSettings(listenSettingsText(settings), programDir, settings.path(), problems);
    Applied applied = appliedFrom(wanted);
    // Nothing restarts while the last start was complete and nothing it used has changed.
    if (m_applied.complete && applied.sameAs(m_applied))
        return problems;
    const QStringList listenProblems = listen(wanted, settings.path());
    // An incomplete start makes the next apply try again, even with the same settings.
    applied.complete = listenProblems.isEmpty();
    m_applied = applied;
    // Called directly with the current counts, so the notices match the listener right after a
    // restart.
    countsChanged(m_listener->counts());
    return problems + listenProblems;
}

void StreamReception::stop()
{
    m_listener->stop();
    // The record goes back to a default Applied, so the next apply compares against empty
    // settings.
    m_applied = {};
}

// A file's time and size tell a renewed certificate from the one in use.
StreamReception::Applied StreamReception::appliedFrom(const Streams::ListenSettings &settings)
{
    Applied applied;
    applied.settings = settings;
    // With no TLS port, no file stamps are taken, and file changes are ignored.
    if (settings.tlsPort == 0)
        return applied;
    // The stamps follow a fixed order (certificate, key, client CA), so the list comparison in
    // sameAs lines them up.
    for (const QString &file : {settings.certificateFile, settings.keyFile, settings.clientCaFile}) {
        const QFileInfo info(file);
        applied.files.append({info.lastModified(), info.size()});
    }
    return applied;
}

QStringList StreamReception::listen(const Streams::ListenSettings &settings, const QString &iniPath)
{
    QStringList problems;
    try {
        m_listener->listen(settings);
    } catch (const Util::Error &error) {
        for (const QString &message : error.message().split(QStringLiteral("\n\n")))
            problems.append(problemWithKey(message, iniPath));
    }
    return problems;
}

void StreamReception::countsChanged(const Streams::StreamCounts &counts)
{
    const QStringList notices = Streams::streamNotices(counts);
    if (notices == m_notices)
        return;
    m_notices = notices;
    Q_EMIT noticesChanged(m_notices);
}

} // namespace Engine
