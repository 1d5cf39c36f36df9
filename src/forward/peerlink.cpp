/*
 * Opens and feeds the forwarding link. open() resolves the target through Resolution, passes over
 * addresses that lead to Corvane's own endpoints, and either takes a nonblocking UDP socket or
 * connects over TCP. send() pushes messages from the front of a queue and reports how many went
 * out whole. Every wait goes through waitReady() or waitIdle(), which poll the wake-up eventfd
 * beside the socket, so a set stopping flag ends them at once. A failed send closes the descriptor
 * through broken(), so isOpen() turns false.
 */
#include "forward/peerlink.h"

#include "forward/framing.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace Forward {

namespace {

// Bounds only the wait for a TCP connect to complete; when it passes, connectTcp reports "No
// answer" and open() tries the next address.
constexpr auto ConnectTimeout = std::chrono::seconds(10);
// One write to the TCP peer carries at most this much, so a partial write
// never has to keep more than this in hand.
constexpr qsizetype TcpChunkBytes = 256 * 1024;
// At most this many datagrams go to one sendmmsg batch; the rest stay queued, as SendResult::sent
// tells the caller.
constexpr size_t UdpBatch = 64;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A link-local address names an interface that may be gone (a USB network card).
std::optional<QString> missingInterface(const QByteArray &host)
{
    // Only a host with '%' names an interface; a numeric one such as fe80::1%2 is taken as an
    // index and not checked, while a named one must exist now.
    const qsizetype percent = host.indexOf('%');
    if (percent < 0)
        return std::nullopt;
    const QByteArray interface = host.sliced(percent + 1);
    bool isNumber = false;
    interface.toUInt(&isNumber);
    if (isNumber || ::if_nametoindex(interface.constData()) != 0)
        return std::nullopt;
    return QStringLiteral("This computer has no network interface ") + QString::fromLatin1(interface);
}

QString leadsToItselfReason(const ForwardTarget &target, const SocketAddress &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr *plain = address.get();
    const void *bytes =
        plain->sa_family == AF_INET
            ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(plain)->sin_addr)
            : &reinterpret_cast<const sockaddr_in6 *>(plain)->sin6_addr;
    ::inet_ntop(plain->sa_family, bytes, text, sizeof text);
    return QStringLiteral("%1 leads back to Corvane itself at %2 port %3, so nothing is sent there")
        .arg(QString::fromLatin1(target.host), QString::fromLatin1(text))
        .arg(target.port);
}

// Turns an optional deadline into poll's milliseconds: none gives -1 (no end), a passed deadline
// 0, else the rest plus one, capped at an hour; 2.4 ms left truncates to 2 and waits 3.
int pollTimeout(std::optional<PeerLink::Clock::time_point> deadline)
{
    if (!deadline)
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - PeerLink::Clock::now()).count();
    // Rounded up, so a wait never ends just before its deadline and spins.
    return left <= 0 ? 0 : int(std::min<long long>(left + 1, 60 * 60 * 1000));
}

} // namespace

PeerLink::PeerLink(ForwardTarget target, QList<ListeningEndpoint> ownEndpoints, int wakeDescriptor,
                   const std::atomic<bool> &stopping, std::chrono::milliseconds stallLimit)
    : m_target(std::move(target)), m_ownEndpoints(std::move(ownEndpoints)), m_wakeDescriptor(wakeDescriptor),
      m_stopping(stopping), m_stallLimit(stallLimit)
{}

PeerLink::~PeerLink()
{
    close();
}

void PeerLink::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

std::optional<PeerLink::OpenFailure> PeerLink::open()
{
    close();
    if (auto missing = missingInterface(m_target.host))
        return OpenFailure{*missing};
    const bool tcp = m_target.transport == Transport::Tcp;
    const Resolution resolution(m_target.host, m_target.port, tcp ? SOCK_STREAM : SOCK_DGRAM);
    // Waits without deadline on the resolver's eventfd; on stopping, open() returns nullopt with
    // no socket open, so nullopt alone does not mean the link is up.
    while (!resolution.isDone()) {
        if (waitReady(resolution.readyDescriptor(), POLLIN, std::nullopt) == Ready::Stopping)
            return std::nullopt;
    }
    if (auto failure = resolution.failure())
        return OpenFailure{*failure};

    // The last failing address's reason is reported; a leads-to-itself reason is stored only when
    // no failure came before it, and a later TCP failure overwrites it.
    std::optional<OpenFailure> failure;
    for (const SocketAddress &address : resolution.addresses()) {
        if (m_stopping)
            return std::nullopt;
        // A name may also lead elsewhere; only Corvane itself is passed over.
        if (isOwnEndpoint(m_target.transport, address, m_ownEndpoints)) {
            if (!failure)
                failure = OpenFailure{leadsToItselfReason(m_target, address), true};
            continue;
        }
        if (!tcp) {
            // UDP needs no handshake: the first socket made is used, and its address is kept for
            // every sendmmsg.
            m_descriptor = ::socket(address.storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (m_descriptor < 0) {
                failure = OpenFailure{systemReason(errno)};
                continue;
            }
            m_udpAddress = address;
            return std::nullopt;
        }
        if (auto reason = connectTcp(address))
            failure = OpenFailure{*reason};
        else
            return std::nullopt;
    }
    // Reached with no failure only when the resolver gave no addresses at all.
    return failure ? failure : OpenFailure{QStringLiteral("No address")};
}

std::optional<QString> PeerLink::connectTcp(const SocketAddress &address)
{
    m_descriptor = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0)
        return systemReason(errno);
    const int on = 1;
    // Lines go out as they come; the chunks of a burst are large anyway.
    ::setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(m_descriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // The socket is nonblocking, so connect normally answers EINPROGRESS; completion is learnt by
    // waiting for it to become writable and then reading SO_ERROR.
    if (::connect(m_descriptor, address.get(), address.length) != 0 && errno != EINPROGRESS) {
        const int error = errno;
        close();
        return systemReason(error);
    }
    const Ready ready = waitReady(m_descriptor, POLLOUT, Clock::now() + ConnectTimeout);
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (ready == Ready::Yes)
        ::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &errorLength);
    if (ready == Ready::Yes && error == 0)
        return std::nullopt;
    close();
    if (ready == Ready::TimedOut)
        return QStringLiteral("No answer");
    // On stopping the descriptor is already closed but no reason is given, so open() returns
    // nullopt.
    return ready == Ready::Stopping ? std::nullopt : std::optional<QString>(systemReason(error));
}

PeerLink::SendResult PeerLink::send(const std::deque<QByteArray> &messages)
{
    return m_target.transport == Transport::Tcp ? sendTcp(messages) : sendUdp(messages);
}

// Empty messages have no frame and are passed over as sent.
PeerLink::SendResult PeerLink::sendTcp(const std::deque<QByteArray> &messages)
{
    // Frames are gathered until the buffer reaches TcpChunkBytes; the frame that crosses it is
    // kept whole, so the buffer may exceed the limit by one message.
    QByteArray stream;
    std::vector<qsizetype> frameEnds;
    for (const QByteArray &message : messages) {
        if (!message.isEmpty())
            appendOctetCountedFrame(stream, message);
        // Each entry is a message's cumulative end offset; an empty message repeats the previous
        // end, so it counts as sent together with the frame before it.
        frameEnds.push_back(stream.size());
        if (stream.size() >= TcpChunkBytes)
            break;
    }
    // Counts frames written in full: with ends 10, 25, 40 and 25 bytes written, upper_bound lands
    // on 40 and gives 2.
    const auto wholeFrames = [&frameEnds](qsizetype written) {
        return size_t(std::upper_bound(frameEnds.begin(), frameEnds.end(), written) - frameEnds.begin());
    };

    qsizetype written = 0;
    // The stall limit runs from the last byte the peer took, not from each wait, so slow but
    // steady progress keeps the link.
    auto lastProgress = Clock::now();
    while (written < stream.size()) {
        const ssize_t count = ::send(m_descriptor, stream.constData() + written,
                                     size_t(stream.size() - written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            written += count;
            lastProgress = Clock::now();
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return broken(wholeFrames(written), systemReason(errno));
        // A peer that takes nothing for a long time is as good as gone.
        switch (waitReady(m_descriptor, POLLOUT, lastProgress + m_stallLimit)) {
        case Ready::Yes:
            break;
        case Ready::TimedOut:
            return broken(wholeFrames(written), QStringLiteral("The receiver takes nothing"));
        case Ready::Stopping:
            // Stopping is no failure: the link stays open and only the frames already whole are
            // reported.
            return SendResult{wholeFrames(written), std::nullopt};
        }
    }
    return SendResult{frameEnds.size(), std::nullopt};
}

// Each message one datagram, as it was received.
PeerLink::SendResult PeerLink::sendUdp(const std::deque<QByteArray> &messages)
{
    const size_t count = std::min(messages.size(), UdpBatch);
    std::vector<iovec> pieces(count);
    std::vector<mmsghdr> headers(count);
    for (size_t i = 0; i < count; ++i) {
        pieces[i].iov_base = const_cast<char *>(messages[i].constData());
        pieces[i].iov_len = size_t(messages[i].size());
        headers[i] = mmsghdr{};
        headers[i].msg_hdr.msg_name = &m_udpAddress.storage;
        headers[i].msg_hdr.msg_namelen = m_udpAddress.length;
        headers[i].msg_hdr.msg_iov = &pieces[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    size_t sent = 0;
    // sendmmsg may take fewer headers than offered; the loop resumes at the first unsent one.
    while (sent < count) {
        const int result =
            ::sendmmsg(m_descriptor, headers.data() + sent, unsigned(count - sent), MSG_DONTWAIT);
        if (result > 0) {
            sent += size_t(result);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return broken(sent, systemReason(errno));
        // Unlike the TCP path, the stall limit restarts at every wait here.
        switch (waitReady(m_descriptor, POLLOUT, Clock::now() + m_stallLimit)) {
        case Ready::Yes:
            break;
        case Ready::TimedOut:
            return broken(sent, QStringLiteral("The network takes nothing"));
        case Ready::Stopping:
            return SendResult{sent, std::nullopt};
        }
    }
    return SendResult{sent, std::nullopt};
}

// Closing here makes isOpen() false, which tells the caller the link must be opened again.
PeerLink::SendResult PeerLink::broken(size_t sent, const QString &reason)
{
    close();
    return SendResult{sent, reason};
}

PeerLink::Wake PeerLink::waitIdle(std::optional<Clock::time_point> deadline)
{
    // A TCP peer is watched for closing its end, so the next message waits for
    // the new connection instead of vanishing into a dead one.
    const bool watchPeer = m_target.transport == Transport::Tcp && isOpen();
    pollfd watched[2] = {{m_wakeDescriptor, POLLIN, 0}, {m_descriptor, POLLIN | POLLRDHUP, 0}};
    // Only the wake-up eventfd is polled unless a TCP socket is open; a failed poll, such as one
    // cut short by a signal, is returned as News.
    const int result = ::poll(watched, watchPeer ? 2 : 1, pollTimeout(deadline));
    if (m_stopping)
        return Wake::Stopping;
    if (result <= 0)
        return result == 0 ? Wake::TimedOut : Wake::News;
    if (watched[0].revents)
        drainWake();
    // drainPeer returning true means the peer closed its end or the socket failed, so the link is
    // closed before anything more is written to it.
    if (watchPeer && watched[1].revents && drainPeer()) {
        close();
        return Wake::HungUp;
    }
    return Wake::News;
}

PeerLink::Ready PeerLink::waitReady(int descriptor, short events, std::optional<Clock::time_point> deadline)
{
    for (;;) {
        if (m_stopping)
            return Ready::Stopping;
        pollfd watched[2] = {{descriptor, events, 0}, {m_wakeDescriptor, POLLIN, 0}};
        // A failed poll loops; wake-ups are drained and the wait goes on until the descriptor is
        // ready, the deadline passes or stopping is set.
        const int result = ::poll(watched, 2, pollTimeout(deadline));
        if (m_stopping)
            return Ready::Stopping;
        if (result == 0)
            return Ready::TimedOut;
        if (result < 0)
            continue;
        // New messages queued meanwhile change nothing here.
        if (watched[1].revents)
            drainWake();
        if (watched[0].revents)
            return Ready::Yes;
    }
}

// Whatever the peer sends is read and dropped; true when it has closed its end.
bool PeerLink::drainPeer()
{
    char scratch[4096];
    for (;;) {
        // Reads until the socket would block; zero bytes means end of stream, and any error other
        // than EAGAIN also counts as closed.
        const ssize_t count = ::recv(m_descriptor, scratch, sizeof scratch, MSG_DONTWAIT);
        if (count > 0)
            continue;
        if (count == 0)
            return true;
        if (errno == EINTR)
            continue;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

void PeerLink::drainWake() const
{
    // One read of an eventfd returns its whole counter and resets it to zero, so every write since
    // the last wait is cleared at once.
    quint64 counter = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_wakeDescriptor, &counter, sizeof counter);
}

} // namespace Forward
