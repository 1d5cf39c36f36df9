#include "syslog/listening/receiver.h"

#include "common/error.h"
#include "syslog/sockets/arrivalmerge.h"
#include "syslog/sockets/shortslice.h"
#include "syslog/sockets/socketreader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace Syslog {

namespace {

// As `top -H` and a profiler show it (at most 15 characters).
constexpr char ThreadName[] = "corvane-receive";
// The system's counts of drops are read this often (and the wait for
// datagrams is cut into slices no longer), so that a loss is reported within
// a second even when no datagram follows it to bring the count.
constexpr auto DropCheckInterval = std::chrono::seconds(1);
// The UI thread is woken once the sockets have been quiet this long, so that
// during a burst it does not take the processor from this thread, which then
// could fall behind a small receive buffer ...
constexpr int QuietMs = 1;
// ... but at the latest this long after the first line it has not been woken
// for, so that under a steady flood the list still follows.
constexpr auto LongestWakeDelay = std::chrono::milliseconds(20);
// After reads that emptied the sockets the thread sleeps this long before it
// waits on them again. What comes meanwhile is read in one call (half
// the wake-ups at 45,000 lines a second), and the thread is woken by its own
// timer, on a processor the scheduler picks freely. Woken by the socket it is
// put on the processor of whoever delivered the datagram, a sender on this
// machine amid a burst, and waits there while the other processor idles: with
// a stock receive buffer that kept about 600 of a burst of 5,000, the pause
// keeps 2,000 to 5,000. It lets at most about 100 datagrams of a flat-out
// burst pile up, which even a stock buffer holds.
constexpr auto GatheringPause = std::chrono::microseconds(100);
// Datagrams kept back while the UI thread holds the hand-over (it does so for
// a constant-time step, so a few reads at most); past this many the thread
// waits for it. Kept small: they are memory beside the hand-over's bound.
constexpr size_t UnsentLimit = 256;
// The system stamps a datagram as it takes it in and queues it at its socket
// a moment later; a socket found empty may still get one stamped up to this
// long before.
constexpr qint64 QueueingNs = 1'000'000;
// Reading what waits at a stop ends after this long even if a flood goes on.
constexpr auto StopDrainLimit = std::chrono::milliseconds(500);

int millisecondsUntil(std::chrono::steady_clock::time_point time)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(time - std::chrono::steady_clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

} // namespace

Receiver::Receiver(std::vector<UdpSocket> sockets, HandOver &handOver, int source,
                   ArrivalClock::Source clocks)
    : m_sockets(std::move(sockets)), m_clocks(std::move(clocks)),
      m_stopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_handOver(handOver), m_source(source)
{
    if (m_stopEvent < 0)
        throw Util::Error(QStringLiteral("Could not create an event. %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
    try {
        m_thread = std::thread([this] { run(); });
    } catch (...) {
        ::close(m_stopEvent);
        throw;
    }
}

Receiver::~Receiver()
{
    requestStop();
    m_thread.join();
    ::close(m_stopEvent);
}

void Receiver::requestStop()
{
    const uint64_t one = 1;
    // The event stays readable once written, so repeated requests change nothing.
    [[maybe_unused]] const ssize_t written = ::write(m_stopEvent, &one, sizeof one);
}

// Reads until a stop is requested, then takes what is still waiting in the
// sockets: a datagram that had reached them before the stop is served.
void Receiver::run()
{
    ::pthread_setname_np(::pthread_self(), ThreadName);
    askForShortTimeSlice();
    DatagramSlots slots;
    std::vector<SocketReader> readers;
    std::vector<pollfd> watched;
    qsizetype groupRoomBytes = 0;
    for (const UdpSocket &socket : m_sockets) {
        readers.emplace_back(socket.descriptor(), readers.size(), slots);
        watched.push_back({socket.descriptor(), POLLIN, 0});
        groupRoomBytes += socket.receiveBufferBytes();
    }
    watched.push_back({m_stopEvent, POLLIN, 0});
    ArrivalClock clock(m_clocks);
    // Datagrams waiting to be put in order take no more memory than they took
    // in the sockets' buffers (where each costs several hundred bytes more).
    ArrivalMerge arrivals(m_sockets.size(), groupRoomBytes);
    Unsent unsent;
    bool wakeOwed = false;
    auto owedSince = std::chrono::steady_clock::now();
    auto nextDropCheck = owedSince;
    for (;;) {
        if (std::chrono::steady_clock::now() >= nextDropCheck) {
            collectSystemDrops(readers, unsent);
            nextDropCheck = std::chrono::steady_clock::now() + DropCheckInterval;
        }
        // Datagrams (or losses) kept back from a busy hand-over or not yet in
        // order are owed a wake-up too.
        wakeOwed = wakeOwed || !unsent.empty() || !arrivals.empty();
        const qint64 waitStart = clock.read();
        const Wait wait = waitForDatagrams(watched, wakeOwed ? QuietMs : millisecondsUntil(nextDropCheck));
        if (wait == Wait::Stop)
            break;
        if (wait == Wait::Quiet) {
            arrivals.releaseAll(unsent.datagrams);
            // A busy hand-over is tried again after the next quiet spell.
            handOver(unsent, HandOverMode::NoWait);
            if (wakeOwed)
                m_handOver.wake();
            wakeOwed = false;
            continue;
        }
        const Round round = readReadySockets(readers, watched, waitStart, clock, arrivals, unsent);
        if (!round.readAny)
            continue;
        arrivals.releaseSettled(unsent.datagrams);
        handOver(unsent,
                 unsent.datagrams.size() >= UnsentLimit ? HandOverMode::MayWait : HandOverMode::NoWait);
        const auto now = std::chrono::steady_clock::now();
        if (!wakeOwed)
            owedSince = now;
        wakeOwed = true;
        if (now - owedSince >= LongestWakeDelay) {
            m_handOver.wake();
            wakeOwed = false;
        }
        if (round.emptiedAll)
            std::this_thread::sleep_for(GatheringPause);
    }
    watched.pop_back(); // the stop event, which stays readable
    drainAtStop(readers, watched, clock, arrivals, unsent);
}

// Reads each socket the wait found readable, once. A socket found empty, by
// the wait or by its read, brings later only datagrams that arrived after the
// wait or the read began, less the time the system takes to queue one.
Receiver::Round Receiver::readReadySockets(std::vector<SocketReader> &readers,
                                           const std::vector<pollfd> &watched, qint64 waitStart,
                                           ArrivalClock &clock, ArrivalMerge &arrivals, Unsent &unsent)
{
    Round round;
    for (size_t i = 0; i < readers.size(); ++i) {
        if (watched[i].revents == 0) {
            arrivals.noteEmpty(i, waitStart - QueueingNs);
            continue;
        }
        const qint64 readStart = clock.lastReadNs(); // the last reading came before the read
        round.readAny = readers[i].readWaiting(arrivals, clock) || round.readAny;
        if (readers[i].emptiedSocket())
            arrivals.noteEmpty(i, readStart - QueueingNs);
        else
            round.emptiedAll = false;
        unsent.systemDrops += readers[i].takeSystemDrops();
    }
    return round;
}

// What waits in the sockets is read until they are empty or the time is up,
// so a flood cannot hold the stop up.
void Receiver::drainAtStop(std::vector<SocketReader> &readers, std::vector<pollfd> &watched,
                           ArrivalClock &clock, ArrivalMerge &arrivals, Unsent &unsent)
{
    const auto drainEnd = std::chrono::steady_clock::now() + StopDrainLimit;
    while (std::chrono::steady_clock::now() < drainEnd) {
        const qint64 waitStart = clock.read();
        if (::poll(watched.data(), watched.size(), 0) <= 0)
            break;
        readReadySockets(readers, watched, waitStart, clock, arrivals, unsent);
        arrivals.releaseSettled(unsent.datagrams);
        handOver(unsent, HandOverMode::MayWait);
    }
    arrivals.releaseAll(unsent.datagrams);
    collectSystemDrops(readers, unsent);
    handOver(unsent, HandOverMode::MayWait);
}

void Receiver::collectSystemDrops(std::vector<SocketReader> &readers, Unsent &unsent)
{
    for (SocketReader &reader : readers) {
        reader.readSystemDrops();
        unsent.systemDrops += reader.takeSystemDrops();
    }
}

void Receiver::handOver(Unsent &unsent, HandOverMode mode)
{
    if (unsent.empty())
        return;
    if (mode == HandOverMode::MayWait)
        m_handOver.deliver(m_source, unsent.datagrams, unsent.systemDrops);
    else if (!m_handOver.tryDeliver(m_source, unsent.datagrams, unsent.systemDrops))
        return;
    unsent.systemDrops = 0;
}

Receiver::Wait Receiver::waitForDatagrams(std::vector<pollfd> &watched, int timeoutMs)
{
    const int ready = ::poll(watched.data(), watched.size(), timeoutMs);
    if (ready <= 0)
        return Wait::Quiet;
    return watched.back().revents != 0 ? Wait::Stop : Wait::Datagram;
}

} // namespace Syslog
