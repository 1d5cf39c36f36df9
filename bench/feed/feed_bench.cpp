// corvane-bench-feed: what the live feed costs the thread that receives the
// lines. Every batch is encoded once, kept for the back-fill, queued for each
// reader and written to its socket at once without blocking; this is measured
// per line (CPU time of the serving thread) with no reader, with two readers
// that keep up (each on a thread of its own, as another process would be),
// with one reader that never reads (it skips lines within its bound, which is
// shown), and both together, against the event loop's turn without a feed.
// Others time a line from publishing to a reader that waits for it, and
// encoding and decoding alone (the window decodes every line it shows).
//
// Lines are router packet-filter lines of about 240 bytes, in batches of the
// first argument's size (the hand-over serves at most 128 datagrams at a time).
// The second argument: 0 no feed at all, 1 the feed without a reader, 2 two
// readers, 3 a stalled reader, 4 two readers and a stalled one.
#include "feed/decoder.h"
#include "feed/encoder.h"
#include "feed/feedserver.h"
#include "feed/localsocket.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QDate Today(2024, 3, 5);

QList<QByteArray> routerLines(int count)
{
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines.append(
            "Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<<4>Oct 12 14:05:09 kernel: DROP "
            "IN=ppp0 OUT= MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 SRC=203.0.113." +
            QByteArray::number(i % 256) + " DST=192.0.2.1 LEN=40 TOS=0x00 TTL=241 PROTO=TCP SPT=44512 DPT=" +
            QByteArray::number(i) + " SYN");
    return lines;
}

// A reader on a thread of its own that takes everything and counts the lines.
class FastReader
{
public:
    explicit FastReader(const QString &path) : m_socket(Feed::connectTo(path))
    {
        // Blocking reads, as a window's would wait for data.
        ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) & ~O_NONBLOCK);
        m_thread = std::thread([this] {
            char buffer[1 << 16];
            for (ssize_t count; (count = ::recv(m_socket, buffer, sizeof buffer, 0)) > 0;)
                m_lines += std::count(buffer, buffer + count, '\n');
        });
    }
    ~FastReader()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        ::close(m_socket);
    }
    qint64 lines() const { return m_lines; }

private:
    int m_socket;
    std::atomic<qint64> m_lines{0};
    std::thread m_thread;
};

// Connected, and never reads.
class StalledReader
{
public:
    explicit StalledReader(const QString &path) : m_socket(Feed::connectTo(path)) {}
    ~StalledReader() { ::close(m_socket); }

private:
    int m_socket;
};

enum Mode
{
    NoFeed, // the event loop turn alone, for comparison
    NoReader,
    TwoReaders,
    Stalled, // one reader that never reads
    TwoAndStalled,
};

struct Setup
{
    explicit Setup(int mode)
    {
        if (mode == NoFeed)
            return;
        Feed::ServerOptions options;
        options.program = QStringLiteral("Corvane 1.5");
        options.idleLimit = std::chrono::hours(1); // the stalled reader stays to the end
        server = std::make_unique<Feed::FeedServer>(options);
        server->listen(path);
        // The stalled reader first, so it is the first of the clients.
        if (mode == Stalled || mode == TwoAndStalled) {
            stalled = std::make_unique<StalledReader>(path);
            waitForClients(1);
        }
        if (mode == TwoReaders || mode == TwoAndStalled) {
            for (int i = 0; i < 2; ++i)
                readers.push_back(std::make_unique<FastReader>(path));
            waitForClients(stalled ? 3 : 2);
        }
    }

    void waitForClients(int count)
    {
        while (server->clients().size() < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // The readers that keep up are held to at most `lag` lines behind, waiting
    // in the event loop for their sockets to take more (which costs no CPU time
    // and writes what they take), so they skip nothing and every line is written.
    void pace(qint64 lag)
    {
        if (readers.empty())
            return;
        const qint64 published = server->nextSeq() - 1;
        while (published - slowestReader() > lag && fastReadersQueued() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    qint64 slowestReader() const
    {
        qint64 slowest = std::numeric_limits<qint64>::max();
        for (const auto &reader : readers)
            slowest = std::min(slowest, reader->lines() - 1); // its hello
        return slowest;
    }

    qsizetype fastReadersQueued() const
    {
        qsizetype queued = 0;
        const auto clients = server->clients();
        for (qsizetype i = stalled ? 1 : 0; i < clients.size(); ++i)
            queued += clients[i].queuedBytes;
        return queued;
    }

    QTemporaryDir directory;
    QString path = directory.filePath(QStringLiteral("feed"));
    std::unique_ptr<Feed::FeedServer> server;
    std::unique_ptr<StalledReader> stalled;
    std::vector<std::unique_ptr<FastReader>> readers;
};

void publishPerLine(benchmark::State &state)
{
    const int batch = int(state.range(0));
    const int mode = int(state.range(1));
    const QList<QByteArray> lines = routerLines(4096);
    Setup setup(mode);
    qsizetype next = 0;
    qsizetype stalledMostQueued = 0;
    for (auto _ : state) {
        if (next + batch > lines.size())
            next = 0;
        const QList<QByteArray> arrived = lines.mid(next, batch);
        next += batch;
        if (setup.server)
            setup.server->publishLines(arrived, Today);
        QCoreApplication::processEvents();
        if (setup.stalled)
            stalledMostQueued = std::max(stalledMostQueued, setup.server->clients().first().queuedBytes);
        setup.pace(16 * 1024);
    }
    state.counters["per_line"] = benchmark::Counter(
        double(batch), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (!setup.server)
        return;
    const auto clients = setup.server->clients();
    if (setup.stalled) {
        state.counters["stalled_max_queued_MiB"] = double(stalledMostQueued) / (1 << 20);
        state.counters["stalled_skipped_share"] =
            double(clients.first().skippedLines) / double(setup.server->nextSeq() - 1);
    }
    qint64 readersSkipped = 0;
    for (qsizetype i = setup.stalled ? 1 : 0; i < clients.size(); ++i)
        readersSkipped += clients[i].skippedLines;
    if (!setup.readers.empty())
        state.counters["readers_skipped"] = double(readersSkipped);
}
BENCHMARK(publishPerLine)
    ->ArgNames({"batch", "mode"})
    ->ArgsProduct({{1, 16, 128}, {NoFeed, NoReader, TwoReaders, Stalled, TwoAndStalled}})
    ->Unit(benchmark::kMicrosecond);

// From publishing a line to a reader that has it, one line at a time.
void lineToReader(benchmark::State &state)
{
    const QList<QByteArray> lines = routerLines(1024);
    Setup setup(TwoReaders);
    qsizetype next = 0;
    for (auto _ : state) {
        const qint64 before = setup.readers.front()->lines();
        setup.server->publishLines({lines[next++ % lines.size()]}, Today);
        while (setup.readers.front()->lines() == before)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(lineToReader)->UseRealTime()->Unit(benchmark::kMicrosecond);

void encodePerLine(benchmark::State &state)
{
    const QList<QByteArray> lines = routerLines(64);
    qint64 seq = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Feed::encodeLines(lines, seq));
        seq += lines.size();
    }
    state.counters["per_line"] = benchmark::Counter(
        double(lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(encodePerLine);

// The window's side: a line's message back to its bytes.
void decodePerLine(benchmark::State &state)
{
    const Feed::EncodedLines encoded = Feed::encodeLines(routerLines(64), 1);
    QList<QByteArrayView> messages;
    for (size_t i = 0; i < encoded.starts.size(); ++i) {
        const qsizetype start = encoded.starts[i];
        messages.append(
            QByteArrayView(encoded.bytes).sliced(start, encoded.bytes.indexOf('\n', start) - start));
    }
    for (auto _ : state) {
        for (const QByteArrayView message : messages)
            benchmark::DoNotOptimize(Feed::decodeMessage(message));
    }
    state.counters["per_line"] = benchmark::Counter(
        double(messages.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(decodePerLine);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
