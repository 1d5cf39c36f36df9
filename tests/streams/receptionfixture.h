#pragma once

// The road the streams' tests drive: a syslog listener on a free UDP port, on
// loopback only as far as the tests send, and a stream listener feeding it;
// every message the handler sees is kept.

#include "streams/streamlistener.h"
#include "syslog/listening/listener.h"

#include <QList>
#include <memory>

struct ReceptionFixture
{
    ReceptionFixture();

    // Sends `bytes` as one datagram to the syslog listener, from 127.0.0.1 or ::1.
    bool sendDatagram(const QByteArray &bytes, bool ipv6 = false) const;

    quint16 udpPort = 0;
    QList<Syslog::SyslogMessage> messages;
    std::unique_ptr<Syslog::SyslogListener> listener;
    std::unique_ptr<Streams::StreamListener> streams;
};

// Sends `bytes` as one datagram to 127.0.0.1:port, or [::1]:port.
bool sendDatagramTo(quint16 port, const QByteArray &bytes, bool ipv6 = false);

// A TCP port that nobody listens on right now, on IPv4 and IPv6 alike.
quint16 freeTcpPort();

// The texts of the messages' RawText.
QList<QByteArray> rawTexts(const QList<Syslog::SyslogMessage> &messages);
