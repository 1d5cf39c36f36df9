#pragma once

#include "streams/listensettings.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

namespace Settings {
class IniSettings;
}
namespace Streams {
class StreamListener;
struct StreamCounts;
} // namespace Streams
namespace Syslog {
class SyslogListener;
}

// Syslog over TCP and TLS in every face: ListenTcp, ListenTls,
// TlsCertificate, TlsKey and TlsClientCa from corvane.ini have the stream
// listener listen as they say, its frames going into the syslog listener as
// datagrams. Applying the settings again restarts the stream listener only
// when something it uses changed (a port, a file's name, or the file itself,
// such as a renewed certificate) or when it could not start in full last
// time: a reload keeps the connections of senders it does not concern.
// What cannot start is named as a problem with corvane.ini; UDP reception is
// never touched by it.
namespace Engine {

class StreamReception : public QObject
{
    Q_OBJECT

public:
    // The frames go to `listener`, which must outlive this object.
    explicit StreamReception(Syslog::SyslogListener &listener, QObject *parent = nullptr);
    ~StreamReception() override;

    // Applies the keys as `settings` hold them; a file named without a
    // directory lies in `programDir`. Returns a paragraph per problem, each
    // naming its key and corvane.ini.
    QStringList apply(const Settings::IniSettings &settings, const QString &programDir);
    // Stops listening, handing on what the connections had already sent
    // (served when the syslog listener is switched off or in its next turn).
    void stop();

    Streams::StreamListener *listener() const { return m_listener; }
    // What went wrong with the connections, a notice each ("2 TCP frames cut
    // at 64 KiB"); empty when nothing did.
    QStringList notices() const { return m_notices; }

Q_SIGNALS:
    void noticesChanged(const QStringList &notices);

private:
    // What a start depended on: the settings and the state of their files.
    struct Applied
    {
        Streams::ListenSettings settings;
        QList<QPair<QDateTime, qint64>> files; // modified, size
        bool complete = true;                  // everything asked for listens

        bool sameAs(const Applied &other) const { return settings == other.settings && files == other.files; }
    };

    static Applied appliedFrom(const Streams::ListenSettings &settings);
    QStringList listen(const Streams::ListenSettings &settings, const QString &iniPath);
    void countsChanged(const Streams::StreamCounts &counts);

    Streams::StreamListener *m_listener;
    Applied m_applied;
    QStringList m_notices;
};

} // namespace Engine
