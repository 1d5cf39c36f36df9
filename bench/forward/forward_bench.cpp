// What forwarding costs per line, on each side of its queue: the UI thread's
// hand-over (Forwarder::forward) and the forwarding thread's work (framing,
// the RFC 5424 form, the socket, TLS, or the queue on disk), as processor time
// per line, for UDP, TCP and TLS to a receiver on 127.0.0.1 that reads as fast
// as it can on a thread of its own (its time is not counted), and for a
// receiver that is down (every line goes to disk).
//
//   corvane-bench-forward [--count N]     N lines per mode (default 1,000,000)
#include "forward/forwarder.h"
#include "testpki.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

using Forward::Forwarder;
using Forward::ReceivedDatagram;

// Reads the given clock and returns its value in seconds; for example tv_sec 2 and tv_nsec
// 500,000,000 give 2.5. With CLOCK_THREAD_CPUTIME_ID it is the calling thread's own processor
// time, which is how the hand-over is timed.
double threadSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The forwarding thread's processor time so far, found by its name.
double forwardingThreadSeconds()
{
    // Each entry of /proc/self/task is one thread of this process. The first whose comm reads
    // "corvane-forward" is used. The result is 0 when no thread carries that name.
    for (const QString &task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "corvane-forward")
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself hold spaces, so the split starts two bytes past the
        // last ')', skipping ") ".
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime, the 14th and 15th fields (the 12th and 13th after the name).
        return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

// Reads a stream on a thread of its own and counts octet-counted frames.
class CountingReceiver
{
public:
    CountingReceiver(bool stream, SSL_CTX *tls) : m_stream(stream), m_tls(tls)
    {
        m_socket = ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
        // A large receive buffer lets the UDP receiver lose fewer datagrams in a burst. The kernel
        // may clamp it to its own limit.
        const int big = 64 * 1024 * 1024;
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The backlog is 1 because run() accepts a single connection.
        if (stream)
            ::listen(m_socket, 1);
        m_thread = std::thread([this] { run(); });
    }
    // shutdown wakes the thread out of a blocking accept or recv, so join can return.
    ~CountingReceiver()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    quint16 port() const { return m_port; }
    quint64 received() const { return m_received; }

private:
    void run()
    {
        char buffer[256 * 1024];
        // For UDP each datagram counts as one line. The loop ends when recv fails.
        if (!m_stream) {
            while (::recv(m_socket, buffer, sizeof buffer, 0) >= 0)
                ++m_received;
            return;
        }
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        SSL *tls = nullptr;
        // The TLS handshake runs on the accepted socket. If it fails, the thread ends and counts
        // nothing.
        if (m_tls) {
            tls = SSL_new(m_tls);
            SSL_set_fd(tls, connection);
            if (SSL_accept(tls) != 1)
                return;
        }
        // pending keeps the bytes of an incomplete frame from one read to the next.
        QByteArray pending;
        for (;;) {
            size_t count = 0;
            if (tls) {
                if (SSL_read_ex(tls, buffer, sizeof buffer, &count) != 1)
                    break;
            } else {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                count = size_t(got);
            }
            pending.append(buffer, qsizetype(count));
            qsizetype at = 0;
            for (;;) {
                // Frames are "LENGTH SP MESSAGE". For example "3 abc5 hello" gives blank 1, length
                // 3 and at 5, then blank 6, length 5 and at 12: two frames.
                const qsizetype blank = pending.indexOf(' ', at);
                if (blank < 0)
                    break;
                const qsizetype length = QByteArrayView(pending).sliced(at, blank - at).toLongLong();
                // A frame whose bytes have not all arrived waits for the next read.
                if (pending.size() < blank + 1 + length)
                    break;
                at = blank + 1 + length;
                ++m_received;
            }
            // The counted frames are dropped and only the partial tail is kept.
            pending.remove(0, at);
        }
        SSL_free(tls);
        ::close(connection);
    }

    bool m_stream;
    SSL_CTX *m_tls;
    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<quint64> m_received = 0;
    std::thread m_thread;
};

// About 240 bytes each, as a router's packet-filter lines are.
QList<QByteArray> routerLines(int count)
{
    // The source octet, the port and the trailing seq vary with i, so the lines differ from one
    // another; i % 250 keeps the octet within range.
    QList<QByteArray> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(
            "<4>Oct 11 22:14:15 router kernel: DROP IN=ppp0 OUT= "
            "MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 "
            "SRC=203.0.113." +
            QByteArray::number(i % 250) +
            " DST=198.51.100.2 LEN=60 TOS=0x00 PREC=0x00 TTL=50 ID=54321 DF PROTO=TCP SPT=51234 DPT=" +
            QByteArray::number(i % 65536) + " WINDOW=29200 RES=0x00 SYN URGP=0 seq=" + QByteArray::number(i));
    return lines;
}

// One row of the table in main. Only the disk row sets receiverDown.
struct Mode
{
    const char *name;
    Forward::Transport transport;
    Forward::Format format;
    bool receiverDown = false;
};

// Runs one mode from start to finish. It sets up the receiver and a Forwarder, waits for the
// connection, hands over every line in batches of 1000, waits until done() holds, and then prints
// the per-line figures.
void measure(const Mode &mode, const QList<QByteArray> &lines, SSL_CTX *serverTls, const QString &caFile)
{
    const bool stream = mode.transport != Forward::Transport::Udp;
    std::optional<CountingReceiver> receiver;
    quint16 port = 9; // discard: nobody listens in the down mode
    if (!mode.receiverDown) {
        receiver.emplace(stream, mode.transport == Forward::Transport::Tls ? serverTls : nullptr);
        port = receiver->port();
    }
    // A queue directory is made for every mode, but the forwarder only gets it when the receiver
    // is down.
    QTemporaryDir queue;
    Forward::ForwarderOptions options;
    options.format = mode.format;
    options.caFile = caFile;
    // Room for every line in memory, so the figures are the sending's alone;
    // with the receiver down every line goes to disk.
    options.queueBytes = qsizetype(4) * 1024 * 1024 * 1024;
    if (mode.receiverDown)
        options.queueDirectory = queue.path();
    options.diskQueueBytes = qint64(8) * 1024 * 1024 * 1024;
    Forwarder forwarder({mode.transport, "127.0.0.1", port}, options);
    QElapsedTimer connected;
    connected.start();
    // Events are pumped in 10 ms slices until the forwarder reports Connected, for at most 5 s.
    // With the receiver down this wait is skipped.
    while (!mode.receiverDown && forwarder.status().state != Forwarder::Status::State::Connected &&
           connected.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // Reading the forwarding thread's time before the loop makes the later difference cover only
    // this mode's lines.
    const double threadBefore = forwardingThreadSeconds();
    QElapsedTimer wall;
    wall.start();
    double handOver = 0;
    // Every datagram gets this one timestamp.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qsizetype at = 0; at < lines.size(); at += 1000) {
        QList<ReceivedDatagram> batch;
        batch.reserve(1000);
        for (const QByteArray &line : lines.mid(at, 1000))
            batch.append(ReceivedDatagram{line, "192.168.1.1", now});
        // Only the forward() call is timed; building the batch is left out.
        const double before = threadSeconds(CLOCK_THREAD_CPUTIME_ID);
        forwarder.forward(batch);
        handOver += threadSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
    }
    // UDP loses what the receiving thread does not read in time: there the
    // count only has to stop growing.
    quint64 lastCount = 0;
    QElapsedTimer unchanged;
    unchanged.start();
    // There are three ways to finish. A stream has counted every frame. UDP has seen its count
    // unchanged for 500 ms. With the receiver down, the *.seg files hold at least lines × (20 +
    // first line's size) bytes; for example 1,000,000 lines of 240 bytes need 260,000,000 bytes.
    const auto done = [&] {
        if (!mode.receiverDown && stream)
            return receiver->received() >= quint64(lines.size());
        if (!mode.receiverDown) {
            if (receiver->received() != lastCount) {
                lastCount = receiver->received();
                unchanged.restart();
            }
            return unchanged.elapsed() > 500;
        }
        qint64 bytes = 0;
        for (const QFileInfo &segment :
             QDir(queue.path()).entryInfoList({QStringLiteral("*.seg")}, QDir::Files))
            bytes += segment.size();
        return bytes >= qint64(lines.size()) * (20 + lines.front().size());
    };
    // done() is polled every 5 ms, for at most 120 s.
    while (!done() && wall.elapsed() < 120'000)
        QThread::msleep(5);
    // For UDP the final 500 ms of quiet is taken out of the wall time; for example 2,500 ms
    // elapsed counts as 2.0 s.
    const double seconds = (wall.elapsed() - (stream || mode.receiverDown ? 0 : 500)) / 1000.0;
    const double thread = forwardingThreadSeconds() - threadBefore;
    const double count = double(lines.size());
    // The times per line are seconds / count × 1e9; for example 0.3 s over 1,000,000 lines prints
    // 300 ns/line. done() is asked once more here to flag an incomplete run.
    std::printf("%-24s %9.0f ns/line forwarding thread %6.0f ns/line hand-over %9.0f lines/s%s\n", mode.name,
                thread / count * 1e9, handOver / count * 1e9, count / seconds,
                done() ? "" : "  (not all arrived in time)");
    // Only UDP prints how many arrived, since there the count may fall short.
    if (receiver && !stream)
        std::printf("%-24s %llu of %lld datagrams arrived\n", "",
                    static_cast<unsigned long long>(receiver->received()),
                    static_cast<long long>(lines.size()));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    int count = 1'000'000;
    const QStringList arguments = application.arguments();
    // --count is used only when a value follows it. A value that does not parse gives 0.
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--count"));
        at > 0 && at + 1 < arguments.size())
        count = arguments[at + 1].toInt();

    QTemporaryDir certificates;
    const TestPki::Files pki =
        TestPki::create(certificates.path(), {QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")});
    if (!pki.problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(pki.problem));
        return 1;
    }
    // This one server context serves every TLS receiver. The CA file goes to the forwarder in
    // measure.
    SSL_CTX *serverTls = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(serverTls, qPrintable(pki.serverCertificate), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(serverTls, qPrintable(pki.serverKey), SSL_FILETYPE_PEM);

    const QList<QByteArray> lines = routerLines(count);
    std::printf("%d lines of about %lld bytes per mode\n", count,
                static_cast<long long>(lines.front().size()));
    using Forward::Format;
    using Forward::Transport;
    // Each mode runs in this order. The last one alone has its receiver down.
    const Mode modes[] = {
        {"udp raw", Transport::Udp, Format::Raw},
        {"tcp raw", Transport::Tcp, Format::Raw},
        {"tls raw", Transport::Tls, Format::Raw},
        {"tcp rfc5424", Transport::Tcp, Format::Rfc5424},
        {"tls rfc5424", Transport::Tls, Format::Rfc5424},
        {"tcp, receiver down (disk)", Transport::Tcp, Format::Raw, true},
    };
    for (const Mode &mode : modes)
        measure(mode, lines, serverTls, pki.caCertificate);
    // The context is freed only after every mode has run.
    SSL_CTX_free(serverTls);
    return 0;
}
