/*
 * Switches the syslog listener on and off and keeps the receiving notice in step: listening,
 * waiting for a held port, or not receiving. switchOn sets the notice and then throws on failure.
 * With retrying on, a held port also starts m_retry, whose ticks call tryAgain until the listener
 * starts or fails another way. showListening stops the timer and shows the port.
 */
#include "engine/listenerswitch.h"

#include "engine/receivingnotice.h"
#include "syslog/listening/listener.h"
#include "syslog/portholder.h"
#include "syslog/sockets/udpsocket.h"

namespace Engine {

ListenerSwitch::ListenerSwitch(Syslog::SyslogListener *listener, ReceivingNotice *notice, quint16 port,
                               bool withIpv6, QObject *parent)
    : QObject(parent), m_listener(listener), m_notice(notice), m_port(port), m_withIpv6(withIpv6)
{
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ListenerSwitch::tryAgain);
}

void ListenerSwitch::setRetrying(bool retrying)
{
    m_retrying = retrying;
}

void ListenerSwitch::switchOn()
{
    try {
        m_listener->setActive(true);
    } catch (const Syslog::PortInUse &error) {
        const auto holder = Syslog::udpPortHolder(m_port);
        QString message = error.message() + QLatin1Char(' ') + Syslog::portHeldText(m_port, holder);
        if (m_retrying) {
            message += QStringLiteral(
                " Corvane tries again every 5 seconds and receives as soon as the port is free.");
            m_notice->setWaiting(Syslog::portHeldNotice(m_port, holder));
            m_retry.start();
        } else {
            m_notice->setNotReceiving(error.message());
        }
        // Even while retrying, the failure still reaches the caller.
        throw Util::Error(message);
    } catch (const Util::Error &error) {
        m_notice->setNotReceiving(error.message());
        throw;
    }
    showListening();
}

void ListenerSwitch::switchOff()
{
    m_retry.stop();
    m_listener->setActive(false);
}

void ListenerSwitch::tryAgain()
{
    try {
        m_listener->setActive(true);
    } catch (const Syslog::PortInUse &) {
        m_notice->setWaiting(Syslog::portHeldNotice(m_port, Syslog::udpPortHolder(m_port)));
        return;
    } catch (const Util::Error &error) {
        // Not a held port any more, and not one that waiting frees.
        m_retry.stop();
        m_notice->setNotReceiving(error.message());
        return;
    }
    showListening();
}

void ListenerSwitch::showListening()
{
    m_retry.stop();
    m_notice->setListening(m_port, m_withIpv6);
}

} // namespace Engine
