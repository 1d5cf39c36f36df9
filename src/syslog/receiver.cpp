#include "syslog/receiver.h"

#include "common/error.h"
#include "syslog/message.h"
#include "syslog/shortslice.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace Syslog {

namespace {

// As `top -H` and a profiler show it (at most 15 characters).
constexpr char ThreadName[] = "corvane-receive";
constexpr int WaitSliceMs = 1000;
// The UI thread is woken once the socket has been quiet this long, so that
// during a burst it does not take the processor from this thread, which then
// could fall behind a small receive buffer ...
constexpr int QuietMs = 1;
// ... but at the latest this long after the first line it has not been woken
// for, so that under a steady flood the list still follows.
constexpr auto LongestWakeDelay = std::chrono::milliseconds(20);
constexpr size_t DatagramLimit = 8192;
constexpr unsigned BatchLimit = 64;
// After a read that emptied the socket the thread sleeps this long before it
// waits on the socket again. What comes meanwhile is read in one call (half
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
// Reading what waits at a stop ends after this long even if a flood goes on.
constexpr auto StopDrainLimit = std::chrono::milliseconds(500);

} // namespace

// Reads the datagrams waiting in one socket: a datagram slot, sender address,
// control buffer and message header per entry of one recvmmsg call.
class Receiver::Reader
{
public:
    explicit Reader(int descriptor) : m_descriptor(descriptor) {}

    // Everything waiting, up to BatchLimit datagrams, in arrival order, added
    // to `block`; false when nothing was waiting. A datagram longer than its
    // slot is dropped whole rather than cut; receive errors are skipped.
    bool readWaiting(ReceivedBlock &block)
    {
        prepare();
        const int count = ::recvmmsg(m_descriptor, m_headers.data(), BatchLimit, MSG_DONTWAIT, nullptr);
        // A failed call may have written into the first entries; a call that
        // read only writes into the entries it filled.
        m_written = count <= 0 ? BatchLimit : unsigned(count);
        if (count <= 0)
            return false;
        for (size_t i = 0; i < size_t(count); ++i) {
            const msghdr &header = m_headers[i].msg_hdr;
            noteSystemDrops(header);
            if (header.msg_flags & MSG_TRUNC)
                continue;
            block.append(QByteArrayView(m_data.data() + i * DatagramLimit, qsizetype(m_headers[i].msg_len)),
                         senderAddress(i));
        }
        return true;
    }

    // Whether the last call left the socket empty (it read less than it could).
    bool emptiedSocket() const { return m_written < BatchLimit; }

    // Datagrams the system dropped since the last call.
    quint64 takeSystemDrops() { return std::exchange(m_newSystemDrops, 0); }

private:
    // The kernel rewrites lengths and flags of the entries it fills, so those
    // start afresh. Under a steady stream a call mostly finds one or two
    // datagrams: preparing all entries every time would cost more than reading.
    void prepare()
    {
        for (unsigned i = 0; i < m_written; ++i) {
            m_segments[i] = {m_data.data() + i * DatagramLimit, DatagramLimit};
            m_headers[i] = {};
            msghdr &header = m_headers[i].msg_hdr;
            header.msg_name = &m_senders[i];
            header.msg_namelen = sizeof m_senders[i];
            header.msg_iov = &m_segments[i];
            header.msg_iovlen = 1;
            header.msg_control = m_controls[i].data();
            header.msg_controllen = m_controls[i].size();
        }
    }

    // The system's running count of drops on this socket, as it stood when the
    // datagram was queued; only the growth counts.
    void noteSystemDrops(const msghdr &header)
    {
        for (const cmsghdr *control = CMSG_FIRSTHDR(&header); control;
             control = CMSG_NXTHDR(const_cast<msghdr *>(&header), const_cast<cmsghdr *>(control))) {
            if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SO_RXQ_OVFL)
                continue;
            quint32 total = 0;
            std::memcpy(&total, CMSG_DATA(control), sizeof total);
            m_newSystemDrops += quint32(total - m_systemDropsSeen);
            m_systemDropsSeen = total;
        }
    }

    // A router sends from one address, so its text is made once and shared.
    QByteArray senderAddress(size_t i)
    {
        const socklen_t length = m_headers[i].msg_hdr.msg_namelen;
        if (length != m_lastSenderLength || std::memcmp(&m_senders[i], &m_lastSender, length) != 0) {
            std::memcpy(&m_lastSender, &m_senders[i], length);
            m_lastSenderLength = length;
            m_lastSenderText = formatSenderAddress(reinterpret_cast<const sockaddr *>(&m_senders[i]));
        }
        return m_lastSenderText;
    }

    int m_descriptor;
    std::vector<char> m_data = std::vector<char>(BatchLimit * DatagramLimit);
    std::array<sockaddr_storage, BatchLimit> m_senders{};
    std::array<iovec, BatchLimit> m_segments{};
    std::array<std::array<char, CMSG_SPACE(sizeof(quint32))>, BatchLimit> m_controls{};
    std::array<mmsghdr, BatchLimit> m_headers{};
    unsigned m_written = BatchLimit; // entries the last call may have written into
    quint32 m_systemDropsSeen = 0;
    quint64 m_newSystemDrops = 0;
    sockaddr_storage m_lastSender{};
    socklen_t m_lastSenderLength = 0;
    QByteArray m_lastSenderText;
};

Receiver::Receiver(UdpSocket socket, HandOver &handOver, int source)
    : m_socket(std::move(socket)), m_stopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_handOver(handOver), m_source(source)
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
// socket: a datagram that had reached the socket before the stop is served.
void Receiver::run()
{
    ::pthread_setname_np(::pthread_self(), ThreadName);
    askForShortTimeSlice();
    Reader reader(m_socket.descriptor());
    Unsent unsent;
    bool wakeOwed = false;
    auto owedSince = std::chrono::steady_clock::now();
    for (;;) {
        // Datagrams kept back from a busy hand-over are owed a wake-up too.
        wakeOwed = wakeOwed || !unsent.datagrams.empty();
        const Wait wait = waitForDatagram(wakeOwed ? QuietMs : WaitSliceMs);
        if (wait == Wait::Stop)
            break;
        if (wait == Wait::Quiet) {
            // A busy hand-over is tried again after the next quiet spell.
            handOver(unsent, HandOverMode::NoWait);
            if (wakeOwed)
                m_handOver.wake();
            wakeOwed = false;
            continue;
        }
        if (!reader.readWaiting(unsent.datagrams))
            continue;
        unsent.systemDrops += reader.takeSystemDrops();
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
        if (reader.emptiedSocket())
            std::this_thread::sleep_for(GatheringPause);
    }
    handOver(unsent, HandOverMode::MayWait);
    const auto drainEnd = std::chrono::steady_clock::now() + StopDrainLimit;
    for (ReceivedBlock block; reader.readWaiting(block); block.clear()) {
        m_handOver.deliver(m_source, block, reader.takeSystemDrops());
        if (std::chrono::steady_clock::now() >= drainEnd)
            break;
    }
}

void Receiver::handOver(Unsent &unsent, HandOverMode mode)
{
    if (unsent.datagrams.empty() && unsent.systemDrops == 0)
        return;
    if (mode == HandOverMode::MayWait)
        m_handOver.deliver(m_source, unsent.datagrams, unsent.systemDrops);
    else if (!m_handOver.tryDeliver(m_source, unsent.datagrams, unsent.systemDrops))
        return;
    unsent.systemDrops = 0;
}

Receiver::Wait Receiver::waitForDatagram(int timeoutMs) const
{
    std::array<pollfd, 2> watched{{{m_socket.descriptor(), POLLIN, 0}, {m_stopEvent, POLLIN, 0}}};
    const int ready = ::poll(watched.data(), watched.size(), timeoutMs);
    if (ready > 0 && watched[1].revents != 0)
        return Wait::Stop;
    if (ready > 0 && watched[0].revents != 0)
        return Wait::Datagram;
    return Wait::Quiet;
}

} // namespace Syslog
