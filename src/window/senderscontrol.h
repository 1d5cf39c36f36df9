#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QWidget;

namespace Syslog {
class SyslogListener;
}
namespace Senders {
class SenderGate;
}
namespace Forward {
class Forwarder;
}

namespace Settings {
class IniSettings;
}

// Who gets in and where the log goes next, for the window: reads
// AllowedSenders and ForwardTo from corvane.ini, puts the sender gate and the
// forwarder between the listener and the rest of reception, keeps the status
// strip's Senders notice up to date, and carries out "Accept only this sender"
// and, on a click on the notice, accepting every sender again.
namespace Window {

class StatusStrip;

class SendersControl : public QObject
{
    Q_OBJECT

public:
    // `window` parents the question boxes; the control is its child.
    SendersControl(Syslog::SyslogListener *listener, StatusStrip *strip, Settings::IniSettings &settings,
                   QWidget *window);
    ~SendersControl() override;

    // Start-up, before the listener is switched on. Whatever is well formed
    // takes effect; a malformed entry or address then throws Util::Error
    // naming it (the ini file keeps the text as written).
    void applySettings();

    // Takes datagrams only from the sender of `logLine` from now on; throws
    // Util::Error when that sender is no longer known.
    void acceptOnlySenderOf(const QByteArray &logLine);

    // Whether forwarding runs; for the window's tests.
    Forward::Forwarder *forwarder() const { return m_forwarder; }

private:
    void applyAllowedSenders(QStringList &problems);
    void applyForwardTo(QStringList &problems);
    void offerToAcceptEveryone();
    void updateNotice();
    QString noticeToolTip() const;

    StatusStrip *m_strip;
    Settings::IniSettings &m_settings;
    QWidget *m_window;
    Senders::SenderGate *m_gate;
    Forward::Forwarder *m_forwarder = nullptr;
};

} // namespace Window
