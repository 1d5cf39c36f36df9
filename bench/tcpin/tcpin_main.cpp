// Syslog over TCP: Corvane's stream listener against rsyslog's imtcp, the same
// sender in the same run. Each receiver runs as a process of its own in a
// fresh directory, writing one line per message to a file there; the sender
// connects over 127.0.0.1 and writes N octet-counted router lines as fast as
// TCP takes them. TCP loses nothing (a receiver that falls behind holds the
// sender back), so a receiver's lossless rate is the rate at which the lines
// reach its file: N over the time from the first byte sent to the N-th line
// counted. Repetitions alternate between the receivers; the median is shown.
//   corvane-bench-tcpin [--count N] [--reps R] [--connections C] [--rsyslogd PATH]
#include "linecount.h"
#include "options.h"
#include "process.h"
#include "sender.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t CorvanePort = 10516;
constexpr std::uint16_t RsyslogPort = 10517;

struct Receiver
{
    std::string name;
    std::uint16_t port;
    std::unique_ptr<Bench::ChildProcess> process;
    std::unique_ptr<Bench::LineCounter> lines;
};

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

Receiver startCorvane(const std::string &program, const std::string &directory)
{
    Receiver receiver{"corvane", CorvanePort, nullptr, nullptr};
    receiver.process = std::make_unique<Bench::ChildProcess>(
        std::vector<std::string>{program, "--dir", directory, "--port", std::to_string(CorvanePort)},
        std::vector<std::string>{}, directory + "/output.txt");
    receiver.lines = std::make_unique<Bench::LineCounter>(directory + "/logfiles", "syslog_");
    return receiver;
}

// imtcp takes octet-counted frames as they come; one omfile action, as the
// reception benchmark has it.
Receiver startRsyslog(const std::string &rsyslogd, const std::string &directory)
{
    std::filesystem::create_directory(directory + "/work");
    writeFile(directory + "/rsyslog.conf",
              "global(workDirectory=\"" + directory + "/work\")\n" + "module(load=\"imtcp\")\n" +
                  "ruleset(name=\"bench\") {\n  action(type=\"omfile\" file=\"" + directory +
                  "/received.log\")\n}\n" + "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" +
                  std::to_string(RsyslogPort) + "\" ruleset=\"bench\")\n");
    Receiver receiver{"rsyslog imtcp", RsyslogPort, nullptr, nullptr};
    receiver.process = std::make_unique<Bench::ChildProcess>(
        std::vector<std::string>{rsyslogd, "-n", "-f", directory + "/rsyslog.conf", "-i",
                                 directory + "/rsyslogd.pid"},
        std::vector<std::string>{}, directory + "/output.txt");
    receiver.lines = std::make_unique<Bench::LineCounter>(directory, "received.log");
    return receiver;
}

int connectTo(std::uint16_t port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool sendAll(int descriptor, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        sent += size_t(written);
    }
    return true;
}

std::string octetCounted(const std::string &line)
{
    return std::to_string(line.size()) + ' ' + line;
}

// Waits until `lines` reaches `count`, or until it has not grown for 5 s.
std::uint64_t waitForLines(Bench::LineCounter &lines, std::uint64_t count)
{
    std::uint64_t seen = lines.count();
    Clock::time_point grew = Clock::now();
    while (seen < count && Clock::now() - grew < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::uint64_t now = lines.count();
        if (now != seen)
            grew = Clock::now();
        seen = now;
    }
    return seen;
}

// Connects and sends a probe until it shows up in the file (at most 20 s).
bool waitUntilReady(Receiver &receiver)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        const int descriptor = connectTo(receiver.port);
        if (descriptor >= 0) {
            sendAll(descriptor, octetCounted("<13>Oct 11 22:14:15 bench probe: ready"));
            ::close(descriptor);
            if (waitForLines(*receiver.lines, 1) >= 1)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct Trial
{
    double rate = 0; // lines per second into the file
    std::uint64_t arrived = 0;
};

// `count` lines over `connections` connections at once, each its share in order.
Trial runTrial(Receiver &receiver, std::uint64_t count, int connections)
{
    std::vector<std::string> streams(static_cast<size_t>(connections));
    for (std::uint64_t i = 0; i < count; ++i)
        streams[i % size_t(connections)] += octetCounted(Bench::routerLine(i));
    std::vector<int> sockets;
    for (int i = 0; i < connections; ++i)
        sockets.push_back(connectTo(receiver.port));
    const std::uint64_t before = receiver.lines->count();
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> senders;
    for (int i = 0; i < connections; ++i)
        senders.emplace_back([&, i] { sendAll(sockets[size_t(i)], streams[size_t(i)]); });
    for (std::thread &sender : senders)
        sender.join();
    Trial trial;
    trial.arrived = waitForLines(*receiver.lines, before + count) - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    trial.rate = trial.arrived == count ? double(count) / seconds : 0;
    for (int descriptor : sockets)
        ::close(descriptor);
    return trial;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const Bench::Options options(argc, argv, {"count", "reps", "connections", "rsyslogd"});
        const std::uint64_t count = options.number("count", 200000);
        const int reps = int(options.number("reps", 3));
        const int connections = int(options.number("connections", 1));
        const std::string rsyslogd = options.text("rsyslogd", "/usr/sbin/rsyslogd");
        const std::string receiverProgram =
            (std::filesystem::path(argv[0]).parent_path() / "corvane-bench-tcpin-receiver").string();
        std::signal(SIGINT, [](int) {
            Bench::killAllChildren();
            _exit(130);
        });

        std::vector<std::string> names = {"corvane", "rsyslog imtcp"};
        std::vector<std::vector<double>> rates(names.size());
        for (int rep = 0; rep < reps; ++rep) {
            for (size_t kind = 0; kind < names.size(); ++kind) {
                char pattern[] = "/tmp/corvane-bench-tcpin-XXXXXX";
                const std::string directory = ::mkdtemp(pattern);
                Receiver receiver =
                    kind == 0 ? startCorvane(receiverProgram, directory) : startRsyslog(rsyslogd, directory);
                if (!waitUntilReady(receiver))
                    throw std::runtime_error(receiver.name + " did not take a probe within 20 s (see " +
                                             directory + "/output.txt)");
                const Trial trial = runTrial(receiver, count, connections);
                std::fprintf(stderr, "rep %d %-14s %llu of %llu lines, %.0f lines/s\n", rep + 1,
                             receiver.name.c_str(), static_cast<unsigned long long>(trial.arrived),
                             static_cast<unsigned long long>(count), trial.rate);
                rates[kind].push_back(trial.rate);
                receiver.process->stop(SIGTERM, 5);
                std::filesystem::remove_all(directory);
            }
        }
        std::printf(
            "Syslog over TCP, %llu lines of about 240 bytes over %d connection(s), %d repetition(s)\n",
            static_cast<unsigned long long>(count), connections, reps);
        std::printf("%-16s %16s %16s %16s\n", "receiver", "median lines/s", "lowest", "highest");
        for (size_t kind = 0; kind < names.size(); ++kind) {
            const auto [lowest, highest] = std::minmax_element(rates[kind].begin(), rates[kind].end());
            std::printf("%-16s %16.0f %16.0f %16.0f\n", names[kind].c_str(), median(rates[kind]), *lowest,
                        *highest);
        }
        const double ratio = median(rates[1]) > 0 ? median(rates[0]) / median(rates[1]) : 0;
        std::printf("corvane / rsyslog imtcp: %.2f (target: at least 1.0, %s)\n", ratio,
                    ratio >= 1.0 ? "met" : "missed");
        return 0;
    } catch (const std::exception &error) {
        Bench::killAllChildren();
        std::fprintf(stderr, "corvane-bench-tcpin: %s\n", error.what());
        return 1;
    }
}
