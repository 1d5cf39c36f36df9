#pragma once

#include <QObject>
#include <QTimer>

namespace Syslog {
class SyslogListener;
}

// Switches the listener on and tells the receiving notice how that went. When
// another program holds the port, the error names it (from /proc) and says how
// to free the port; with retrying on (the window), the listener tries again
// every 5 seconds and receives as soon as the port is free, the notice saying
// "Port 514 held by rsyslogd — trying again" meanwhile.
namespace Engine {

class ReceivingNotice;

class ListenerSwitch : public QObject
{
    Q_OBJECT

public:
    static constexpr int RetryMs = 5000;

    ListenerSwitch(Syslog::SyslogListener *listener, ReceivingNotice *notice, quint16 port, bool withIpv6,
                   QObject *parent = nullptr);

    void setRetrying(bool retrying);

    // Throws Util::Error with the reason; the listener stays off (and, for a
    // held port with retrying on, keeps trying).
    void switchOn();
    void switchOff();

private:
    void tryAgain();
    void showListening();

    Syslog::SyslogListener *m_listener;
    ReceivingNotice *m_notice;
    quint16 m_port;
    bool m_withIpv6;
    bool m_retrying = false;
    QTimer m_retry;
};

} // namespace Engine
