#pragma once

#include "forward/selfforward.h"
#include "forward/settings.h"
#include "forward/target.h"
#include "syslog/sockets/handover.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace Forward {
class Forwarder;
}
namespace Senders {
class AllowedSenders;
class SenderGate;
} // namespace Senders
namespace Settings {
class IniSettings;
}
namespace Syslog {
class SyslogListener;
}

// Who gets in and where the log goes next: AllowedSenders and the forwarding
// keys (ForwardTo, ForwardFraming, ForwardFormat, ForwardCa, ForwardQueueMiB)
// from corvane.ini put the sender gate and the forwarder between the listener
// and the rest of reception, in every face. What they have to report (datagrams
// ignored, lines not forwarded, the connection's state) is composed here once,
// for the window's status strip and the run's standard error alike.
namespace Engine {

class SenderRules : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // `own` are the ports the program listens on: a ForwardTo that leads
    // there is refused. Lines that cannot be forwarded wait on disk in
    // "forward-queue" of `programDir`, where a relative ForwardCa is found
    // too; `clock` tells when a datagram was received (RFC 5424 needs it).
    // `settings` must outlive the rules.
    SenderRules(Syslog::SyslogListener *listener, Settings::IniSettings &settings,
                QList<Forward::ListeningEndpoint> own, QString programDir, Clock clock,
                QObject *parent = nullptr);
    ~SenderRules() override;

    // Applies AllowedSenders and the forwarding keys as the settings hold them
    // now: whatever is well formed takes effect at once; each malformed entry
    // or refused target is returned as a paragraph naming it. Unchanged
    // forwarding keys keep the connection and its queue; changed ones start a
    // new connection, which sends first what waited on disk. A bad
    // ForwardTo, ForwardFraming, ForwardFormat or ForwardCa stops forwarding
    // (a guessed framing or trust could garble the receiver's log or send it
    // to the wrong party); a bad ForwardQueueMiB keeps the default bound.
    QStringList apply();
    // The ports the program listens on now, for the next apply(): a forwarder
    // set up with others is set up again.
    void setOwnEndpoints(const QList<Forward::ListeningEndpoint> &own);

    // Takes datagrams only from the sender of `logLine` from now on, and keeps
    // that in the settings; throws Util::Error when that sender is no longer known.
    void acceptOnlySenderOf(const QByteArray &logLine);
    // Takes datagrams from every sender again, and keeps that in the settings.
    void acceptEveryone();

    const Senders::AllowedSenders &allowedSenders() const;
    quint64 ignoredCount() const;
    // Nothing while ForwardTo is empty or refused.
    Forward::Forwarder *forwarder() const { return m_forwarder; }

    // "12 datagrams from other senders ignored, 340 lines not forwarded";
    // empty while there is nothing to report.
    QString noticeText() const;
    // The whole story behind the notice: who is allowed, the last senders
    // ignored, where the log is forwarded and how that goes.
    QString noticeDetails() const;
    // The forwarding state in a few words ("Connected to tcp://..."); empty
    // while not forwarding.
    QString forwardingState() const;

Q_SIGNALS:
    // The count of ignored datagrams, the forwarder's state or its losses changed.
    void changed();

private:
    // What the forwarding keys ask for; compared to tell whether a reload changes anything.
    struct Forwarding
    {
        Forward::ForwardTarget target;
        Forward::Framing framing = Forward::Framing::OctetCounted;
        Forward::Format format = Forward::Format::Raw;
        QString caFile;
        QDateTime caFileModified; // a renewed file under the same name counts as a change
        qint64 diskQueueBytes = 0;
        bool operator==(const Forwarding &other) const;
    };

    void applyAllowedSenders(QStringList &problems);
    void applyForwarding(QStringList &problems);
    std::optional<Forwarding> readForwarding(QStringList &problems) const;
    void forward(const Syslog::DatagramBatch &admitted);

    Settings::IniSettings &m_settings;
    QList<Forward::ListeningEndpoint> m_own;
    QString m_programDir;
    Clock m_clock;
    Senders::SenderGate *m_gate;
    Forward::Forwarder *m_forwarder = nullptr;
    Forwarding m_forwarding; // what m_forwarder was made with
};

} // namespace Engine
