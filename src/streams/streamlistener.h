#pragma once

#include "streams/listeningsocket.h"
#include "streams/listensettings.h"
#include "streams/streamcounts.h"
#include "streams/streamlimits.h"
#include "syslog/sockets/inlet.h"

#include <QObject>
#include <atomic>
#include <memory>

namespace Syslog {
class SyslogListener;
}

// Syslog over TCP and TLS (RFC 6587 framing, RFC 5425), for the owner of the
// syslog listener (the UI thread): a thread of its own accepts and reads the
// connections (see StreamServer), and every frame goes into the syslog
// listener through an inlet, as a datagram from the connection's client, so
// it takes the datagrams' road: the allowed senders, the parse, the handler,
// the daily file, in each connection's order.
namespace Streams {

class StreamServer;

class StreamListener : public QObject
{
    Q_OBJECT

public:
    // The frames go to `listener`, which must outlive this object.
    explicit StreamListener(Syslog::SyslogListener &listener, QObject *parent = nullptr);
    // Stops listening; see stop().
    ~StreamListener() override;

    // For the next listen(); tests shorten the times.
    void setLimits(StreamLimits limits);

    // Stops listening, then listens as `settings` say: TCP on tcpPort, TLS on
    // tlsPort (port 0: not at all), each on IPv4 and, where the system has it,
    // IPv6. Each that can start starts; for those that cannot (a port in use
    // or not allowed, a certificate or key that cannot be used) it throws one
    // Util::Error whose message names each, separated by blank lines, each
    // starting with the key it concerns ("ListenTcp: Could not listen on TCP
    // port 514. ...", "TlsKey: ...").
    void listen(const ListenSettings &settings);
    // Reads what the connections have already delivered to this system and
    // hands it on, with the frames they cut off; closes them and the ports.
    // The syslog listener serves those frames in its next turn or when it is
    // switched off.
    void stop();
    bool isListening() const;
    // The port listened on (the system's choice where 0 was asked for, for
    // tests); 0 when not listening on it.
    quint16 port(Transport transport) const;

    // Since the last listen().
    StreamCounts counts() const;

Q_SIGNALS:
    // On this object's thread, soon after the counts changed.
    void countsChanged(const Streams::StreamCounts &counts);

private:
    void countsChangedOnServer();

    Syslog::DatagramInlet m_inlet;
    StreamLimits m_limits;
    std::unique_ptr<StreamServer> m_server;
    quint16 m_tcpPort = 0;
    quint16 m_tlsPort = 0;
    StreamCounts m_lastCounts; // of the server stopped last
    std::atomic<bool> m_countsReportPending = false;
};

} // namespace Streams
