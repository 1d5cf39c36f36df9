#pragma once

#include "syslog/message.h"
#include "syslog/sockets/handover.h"
#include "syslog/sockets/inlet.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// The syslog listener of the main window: the UDP sockets of IPv4 and, where
// the system offers IPv6, those of IPv6 (a group of sockets per family where
// the system caps each one's buffer small, see UdpSocket::bindGroup), each
// family with a receiving thread. Every datagram of up to 8192 bytes is parsed
// on the thread that owns the listener (the UI thread) and passed to the
// handler there, in arrival order per family.
// The receiving threads read ahead into a bounded queue (HandOver) while the
// handler works; what overflows it, or the system's receive buffer, is counted
// in lostToOverload(). Hand-overs are served whenever that thread runs an event
// loop, modal boxes included.
namespace Syslog {

class Receiver;

class SyslogListener : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const SyslogMessage &)>;
    // Takes every datagram that one receiving thread found waiting, in arrival
    // order, so the receiver of a flood can write them out in one go.
    using BatchHandler = std::function<void(const std::vector<SyslogMessage> &)>;
    using YearSource = std::function<int()>;
    // Sees each batch before it is parsed and returns the datagrams that go
    // on, in their order: the place to drop unwanted senders and to pass
    // datagrams on elsewhere as received. Runs on the listener's thread; must
    // not throw.
    using Gate = std::function<DatagramBatch(const DatagramBatch &)>;

    // The handler's exceptions are discarded: a failing datagram costs only itself.
    SyslogListener(quint16 port, Handler handler, QObject *parent = nullptr);
    // A batch handler's exception costs the rest of its batch.
    SyslogListener(quint16 port, BatchHandler handler, QObject *parent = nullptr);
    // Stops the threads without calling the handler again; switch off first to
    // have hand-overs still pending served.
    ~SyslogListener() override;

    // The year the time stamps' dates are checked against; the current local
    // year by default. Must not throw.
    void setYearSource(YearSource yearSource);
    void setGate(Gate gate);

    // Switching on binds the sockets and starts the threads; it throws
    // Util::Error ("Could not bind socket. Address and port are already in
    // use." for a failed bind) and then leaves the listener off. Switching off
    // stops the threads and serves what they have already handed over.
    // Switching on while on, or off while off, does nothing.
    void setActive(bool active);
    bool isActive() const;

    // How many bytes of datagrams each receiving thread may have waiting for
    // the handler (HandOver::DefaultLimitBytes unless set).
    void setReadAheadLimit(qsizetype bytes);

    // A way in for datagrams read elsewhere (see DatagramInlet), each inlet
    // with a read-ahead share of its own. Its thread must have ended before
    // the listener is destroyed. What comes in while the listener is off is
    // served all the same.
    DatagramInlet openInlet();

    // Datagrams lost since the listener was created: they found the read-ahead
    // queue full, or the system dropped them before they could be read.
    quint64 lostToOverload() const;

Q_SIGNALS:
    // The count of lost datagrams has grown; on the listener's thread, within
    // about a second of the loss even when no datagram follows it.
    void overloadLossChanged(quint64 lost);

private:
    void switchOn();
    void switchOff();
    void stopReceivers();
    void serveHandOvers();
    void reportLosses();
    void handleBatch(const DatagramBatch &batch) noexcept;

    quint16 m_port;
    BatchHandler m_handler;
    YearSource m_yearSource;
    Gate m_gate;
    HandOver m_handOver;
    std::vector<std::unique_ptr<Receiver>> m_receivers;
    quint64 m_lostReported = 0;
    int m_inletsOpened = 0;
};

// The notice for `lost` datagrams, "N lines lost to overload"; empty for none.
QString overloadLossText(quint64 lost);

} // namespace Syslog
