#pragma once

#include "syslog/handover.h"
#include "syslog/udpsocket.h"

#include <thread>

// One receiving thread over one bound socket. It waits for datagrams in
// slices of at most a second, takes every datagram already waiting in one
// system call and queues them in the hand-over without waiting for the UI
// thread (when the UI thread holds the queue that moment, it keeps them for
// the next try), so it is back at its socket at once. It wakes the UI thread
// when the socket has gone quiet (or after a bounded delay under a steady
// flood), so a burst is read whole before the UI thread competes for the
// processor. The system's count of datagrams it dropped for want of room
// (SO_RXQ_OVFL) goes to the hand-over's losses.
namespace Syslog {

class Receiver
{
public:
    // Starts the thread at once; its datagrams reach `handOver` as `source`.
    Receiver(UdpSocket socket, HandOver &handOver, int source);
    // Stops and joins the thread, then closes the socket.
    ~Receiver();

    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    // Wakes the thread out of its wait; it reads what is already waiting in
    // the socket, queues it and ends.
    void requestStop();

private:
    class Reader;

    enum class Wait
    {
        Datagram, // or a socket error
        Stop,
        Quiet, // nothing came within the time
    };

    // What has been read but not yet handed over.
    struct Unsent
    {
        ReceivedBlock datagrams;
        quint64 systemDrops = 0;
    };

    enum class HandOverMode
    {
        NoWait, // keep the datagrams if the hand-over is busy
        MayWait,
    };

    void run();
    void handOver(Unsent &unsent, HandOverMode mode);
    Wait waitForDatagram(int timeoutMs) const;

    UdpSocket m_socket;
    int m_stopEvent;
    HandOver &m_handOver;
    int m_source;
    std::thread m_thread;
};

} // namespace Syslog
