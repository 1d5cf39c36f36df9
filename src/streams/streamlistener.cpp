#include "streams/streamlistener.h"

#include "common/error.h"
#include "streams/streamserver.h"
#include "streams/tlscontext.h"
#include "syslog/listening/listener.h"

#include <sys/socket.h>

namespace Streams {

namespace {

// The sockets of one port: IPv4 and, where the system has it, IPv6, on the
// same port (the one the IPv4 socket got, where the system was to choose).
std::vector<ListeningSocket> listenOn(quint16 port, Transport transport)
{
    std::vector<ListeningSocket> sockets;
    sockets.push_back(ListeningSocket::listen(AF_INET, port, transport));
    if (ListeningSocket::familyAvailable(AF_INET6))
        sockets.push_back(ListeningSocket::listen(AF_INET6, sockets.front().port(), transport));
    return sockets;
}

void append(std::vector<ListeningSocket> &sockets, std::vector<ListeningSocket> more)
{
    for (ListeningSocket &socket : more)
        sockets.push_back(std::move(socket));
}

} // namespace

StreamListener::StreamListener(Syslog::SyslogListener &listener, QObject *parent)
    : QObject(parent), m_inlet(listener.openInlet())
{
    qRegisterMetaType<Streams::StreamCounts>();
}

StreamListener::~StreamListener()
{
    stop();
}

void StreamListener::setLimits(StreamLimits limits)
{
    m_limits = limits;
}

void StreamListener::listen(const ListenSettings &settings)
{
    stop();
    m_lastCounts = {};
    QStringList problems;
    std::vector<ListeningSocket> sockets;
    if (settings.tcpPort != 0) {
        try {
            append(sockets, listenOn(settings.tcpPort, Transport::Tcp));
            m_tcpPort = sockets.front().port();
        } catch (const Util::Error &error) {
            problems.append(QStringLiteral("ListenTcp: ") + error.message());
        }
    }
    std::shared_ptr<const TlsContext> tls;
    if (settings.tlsPort != 0) {
        try {
            // Its messages name the key of the file they concern.
            tls = std::make_shared<const TlsContext>(settings.certificateFile, settings.keyFile,
                                                     settings.clientCaFile);
        } catch (const Util::Error &error) {
            problems.append(error.message());
        }
        try {
            if (tls) {
                std::vector<ListeningSocket> tlsSockets = listenOn(settings.tlsPort, Transport::Tls);
                m_tlsPort = tlsSockets.front().port();
                append(sockets, std::move(tlsSockets));
            }
        } catch (const Util::Error &error) {
            problems.append(QStringLiteral("ListenTls: ") + error.message());
        }
    }
    if (!sockets.empty())
        m_server = std::make_unique<StreamServer>(std::move(sockets), std::move(tls), m_inlet, m_limits,
                                                  [this] { countsChangedOnServer(); });
    if (!problems.isEmpty())
        throw Util::Error(problems.join(QStringLiteral("\n\n")));
}

void StreamListener::stop()
{
    if (!m_server)
        return;
    m_server->stop();
    m_lastCounts = m_server->counts();
    m_server.reset();
    m_tcpPort = 0;
    m_tlsPort = 0;
}

bool StreamListener::isListening() const
{
    return m_server != nullptr;
}

quint16 StreamListener::port(Transport transport) const
{
    return transport == Transport::Tls ? m_tlsPort : m_tcpPort;
}

StreamCounts StreamListener::counts() const
{
    return m_server ? m_server->counts() : m_lastCounts;
}

// On the server's thread: one report at a time is queued to this object's thread.
void StreamListener::countsChangedOnServer()
{
    if (m_countsReportPending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_countsReportPending = false;
            Q_EMIT countsChanged(counts());
        },
        Qt::QueuedConnection);
}

} // namespace Streams
