#pragma once

#include "forward/selfforward.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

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

// Who gets in and where the log goes next: AllowedSenders and ForwardTo from
// corvane.ini put the sender gate and the forwarder between the listener and
// the rest of reception, in every face. What they have to report (datagrams
// ignored, lines not forwarded, the connection's state) is composed here once,
// for the window's status strip and the run's standard error alike.
namespace Engine {

class SenderRules : public QObject
{
    Q_OBJECT

public:
    // `own` are the ports the program listens on: a ForwardTo that leads
    // there is refused. `settings` must outlive the rules.
    SenderRules(Syslog::SyslogListener *listener, Settings::IniSettings &settings,
                QList<Forward::ListeningEndpoint> own, QObject *parent = nullptr);
    ~SenderRules() override;

    // Applies AllowedSenders and ForwardTo as the settings hold them now:
    // whatever is well formed takes effect at once (an unchanged ForwardTo
    // keeps its connection and queue); each malformed entry or refused target
    // is returned as a paragraph naming it.
    QStringList apply();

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
    void applyAllowedSenders(QStringList &problems);
    void applyForwardTo(QStringList &problems);

    Settings::IniSettings &m_settings;
    QList<Forward::ListeningEndpoint> m_own;
    Senders::SenderGate *m_gate;
    Forward::Forwarder *m_forwarder = nullptr;
};

} // namespace Engine
