#pragma once

#include "syslog/sockets/arrivalclock.h"
#include "syslog/sockets/handover.h"
#include "syslog/sockets/udpsocket.h"

#include <poll.h>
#include <thread>
#include <vector>

// One receiving thread over the bound sockets of one family (a group that
// shares the port, or a single socket). It waits for datagrams in slices of at
// most a second, takes every datagram already waiting in a socket in one
// system call, puts a group's datagrams back in their order of arrival
// (ArrivalMerge, by arrival times that never step: ArrivalClock) and queues
// them in the hand-over without waiting for the UI thread (when the UI thread
// holds the queue that moment, it keeps them for the next try), so it is back
// at its sockets at once. It wakes the UI thread when the sockets have gone
// quiet (or after a bounded delay under a steady flood), so a burst is read
// whole before the UI thread competes for the processor. The system's count
// of datagrams it dropped for want of room goes to the hand-over's losses: it
// comes with each datagram read (SO_RXQ_OVFL), and is read from every socket
// once a second besides (SO_MEMINFO), since a flood's last drops have no
// datagram after them.
namespace Syslog {

class ArrivalMerge;
class SocketReader;

class Receiver
{
public:
    // Starts the thread at once; its datagrams reach `handOver` as `source`.
    // The sockets of a group must stamp their datagrams' arrival, with the
    // wall clock that `clocks` reads beside the time since boot.
    Receiver(std::vector<UdpSocket> sockets, HandOver &handOver, int source,
             ArrivalClock::Source clocks = readSystemClocks);
    // Stops and joins the thread, then closes the sockets.
    ~Receiver();

    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    // Wakes the thread out of its wait; it reads what is already waiting in
    // the socket, queues it and ends.
    void requestStop();

private:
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

        bool empty() const { return datagrams.empty() && systemDrops == 0; }
    };

    enum class HandOverMode
    {
        NoWait, // keep the datagrams if the hand-over is busy
        MayWait,
    };

    // What one pass over the readable sockets found.
    struct Round
    {
        bool readAny = false;
        bool emptiedAll = true;
    };

    void run();
    Round readReadySockets(std::vector<SocketReader> &readers, const std::vector<pollfd> &watched,
                           qint64 waitStart, ArrivalClock &clock, ArrivalMerge &arrivals, Unsent &unsent);
    void drainAtStop(std::vector<SocketReader> &readers, std::vector<pollfd> &watched, ArrivalClock &clock,
                     ArrivalMerge &arrivals, Unsent &unsent);
    static void collectSystemDrops(std::vector<SocketReader> &readers, Unsent &unsent);
    void handOver(Unsent &unsent, HandOverMode mode);
    static Wait waitForDatagrams(std::vector<pollfd> &watched, int timeoutMs);

    std::vector<UdpSocket> m_sockets;
    ArrivalClock::Source m_clocks;
    int m_stopEvent;
    HandOver &m_handOver;
    int m_source;
    std::thread m_thread;
};

} // namespace Syslog
