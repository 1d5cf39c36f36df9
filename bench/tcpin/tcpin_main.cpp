// Syslog over TCP: Corvane's stream listener against rsyslog's imtcp, the same
// sender in the same run. Each receiver runs as a process of its own in a
// fresh directory, writing one line per message to a file there; the sender
// connects over 127.0.0.1 and writes N octet-counted router lines as fast as
// TCP takes them. TCP loses nothing (a receiver that falls behind holds the
// sender back), so a receiver's lossless rate is the rate at which the lines
// reach its file: N over the time from the first byte sent to the N-th line
// counted. Repetitions alternate between the receivers; the median is shown.
// With --tls both receivers take TLS instead (rsyslog through its OpenSSL
// driver), with a certificate made for the run; the sender checks none.
//   corvane-bench-tcpin [--count N] [--reps R] [--connections C] [--tls] [--rsyslogd PATH]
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
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <optional>
#include <sstream>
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

// The receivers' certificate and key, made for the run (TLS only).
struct TlsFiles
{
    std::string certificate;
    std::string key;
};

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

Receiver startCorvane(const std::string &program, const std::string &directory, const TlsFiles *tls)
{
    Receiver receiver{"corvane", CorvanePort, nullptr, nullptr};
    std::vector<std::string> command{program, "--dir", directory, "--port", std::to_string(CorvanePort)};
    if (tls)
        command.insert(command.end(), {"--certificate", tls->certificate, "--key", tls->key});
    receiver.process =
        std::make_unique<Bench::ChildProcess>(command, std::vector<std::string>{}, directory + "/output.txt");
    receiver.lines = std::make_unique<Bench::LineCounter>(directory + "/logfiles", "syslog_");
    return receiver;
}

// imtcp takes octet-counted frames as they come; one omfile action, as the
// reception benchmark has it. TLS through the OpenSSL driver, no client
// certificate asked for.
Receiver startRsyslog(const std::string &rsyslogd, const std::string &directory, const TlsFiles *tls)
{
    std::filesystem::create_directory(directory + "/work");
    const std::string global = tls ? " defaultNetstreamDriver=\"ossl\" defaultNetstreamDriverCAFile=\"" +
                                         tls->certificate + "\" defaultNetstreamDriverCertFile=\"" +
                                         tls->certificate + "\" defaultNetstreamDriverKeyFile=\"" + tls->key +
                                         "\""
                                   : "";
    const std::string driver =
        tls ? " streamDriver.name=\"ossl\" streamDriver.mode=\"1\" streamDriver.authMode=\"anon\"" : "";
    writeFile(directory + "/rsyslog.conf",
              "global(workDirectory=\"" + directory + "/work\"" + global + ")\n" + "module(load=\"imtcp\"" +
                  driver + ")\n" + "ruleset(name=\"bench\") {\n  action(type=\"omfile\" file=\"" + directory +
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

// A certificate and key for "localhost", made with the openssl tool.
TlsFiles makeTlsFiles(const std::string &directory)
{
    TlsFiles files{directory + "/certificate.pem", directory + "/key.pem"};
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
        "-subj /CN=localhost -keyout " +
        files.key + " -out " + files.certificate + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl could not make the benchmark's certificate");
    return files;
}

// One client connection to 127.0.0.1, plain or, with `tls`, TLS (the
// handshake done before it is used; the server's certificate is not checked).
class Link
{
public:
    Link(std::uint16_t port, SSL_CTX *tls)
    {
        m_descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return;
        if (!tls) {
            m_connected = true;
            return;
        }
        m_session = SSL_new(tls);
        SSL_set_fd(m_session, m_descriptor);
        m_connected = SSL_connect(m_session) == 1;
    }
    ~Link()
    {
        if (m_session) {
            SSL_shutdown(m_session);
            SSL_free(m_session);
        }
        ::close(m_descriptor);
    }
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    bool connected() const { return m_connected; }

    bool send(const std::string &bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const int chunk = int(std::min<size_t>(bytes.size() - sent, 1 << 20));
            const ssize_t written =
                m_session ? SSL_write(m_session, bytes.data() + sent, chunk)
                          : ::send(m_descriptor, bytes.data() + sent, size_t(chunk), MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            sent += size_t(written);
        }
        return true;
    }

private:
    int m_descriptor = -1;
    SSL *m_session = nullptr;
    bool m_connected = false;
};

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
bool waitUntilReady(Receiver &receiver, SSL_CTX *tls)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        bool sent = false;
        {
            Link link(receiver.port, tls);
            sent = link.connected() && link.send(octetCounted("<13>Oct 11 22:14:15 bench probe: ready"));
        }
        if (sent && waitForLines(*receiver.lines, 1) >= 1)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct Trial
{
    double rate = 0; // lines per second into the file
    std::uint64_t arrived = 0;
    double cpuMicrosPerLine = 0; // the receiver's processor time, all its threads
};

// The processor time `pid` has used, in seconds: on a loaded machine it
// tells more than the rate, which also measures the other jobs.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) // up to utime, the 14th
        fields >> field;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// `count` lines over `connections` connections at once, each its share in
// order; connecting (and TLS handshakes) before the clock starts.
Trial runTrial(Receiver &receiver, std::uint64_t count, int connections, SSL_CTX *tls)
{
    std::vector<std::string> streams(static_cast<size_t>(connections));
    for (std::uint64_t i = 0; i < count; ++i)
        streams[i % size_t(connections)] += octetCounted(Bench::routerLine(i));
    std::vector<std::unique_ptr<Link>> links;
    for (int i = 0; i < connections; ++i)
        links.push_back(std::make_unique<Link>(receiver.port, tls));
    const std::uint64_t before = receiver.lines->count();
    const double cpuBefore = cpuSeconds(receiver.process->pid());
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> senders;
    for (int i = 0; i < connections; ++i)
        senders.emplace_back([&, i] { links[size_t(i)]->send(streams[size_t(i)]); });
    for (std::thread &sender : senders)
        sender.join();
    Trial trial;
    trial.arrived = waitForLines(*receiver.lines, before + count) - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    trial.rate = trial.arrived == count ? double(count) / seconds : 0;
    trial.cpuMicrosPerLine = (cpuSeconds(receiver.process->pid()) - cpuBefore) * 1e6 / double(count);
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
        const Bench::Options options(argc, argv, {"count", "reps", "connections", "rsyslogd"}, {"tls"});
        const std::uint64_t count = options.number("count", 200000);
        const int reps = int(options.number("reps", 3));
        const int connections = int(options.number("connections", 1));
        const std::string rsyslogd = options.text("rsyslogd", "/usr/sbin/rsyslogd");
        const std::string receiverProgram =
            (std::filesystem::path(argv[0]).parent_path() / "corvane-bench-tcpin-receiver").string();
        const bool useTls = options.has("tls");
        char certificates[] = "/tmp/corvane-bench-tcpin-tls-XXXXXX";
        const std::optional<TlsFiles> tlsFiles =
            useTls ? std::optional(makeTlsFiles(::mkdtemp(certificates))) : std::nullopt;
        const TlsFiles *tls = tlsFiles ? &*tlsFiles : nullptr;
        SSL_CTX *client = useTls ? SSL_CTX_new(TLS_client_method()) : nullptr;
        std::signal(SIGINT, [](int) {
            Bench::killAllChildren();
            _exit(130);
        });

        std::vector<std::string> names = {"corvane", "rsyslog imtcp"};
        std::vector<std::vector<double>> rates(names.size());
        std::vector<std::vector<double>> cpu(names.size());
        for (int rep = 0; rep < reps; ++rep) {
            for (size_t kind = 0; kind < names.size(); ++kind) {
                char pattern[] = "/tmp/corvane-bench-tcpin-XXXXXX";
                const std::string directory = ::mkdtemp(pattern);
                Receiver receiver = kind == 0 ? startCorvane(receiverProgram, directory, tls)
                                              : startRsyslog(rsyslogd, directory, tls);
                if (!waitUntilReady(receiver, client))
                    throw std::runtime_error(receiver.name + " did not take a probe within 20 s (see " +
                                             directory + "/output.txt)");
                const Trial trial = runTrial(receiver, count, connections, client);
                std::fprintf(stderr,
                             "rep %d %-14s %llu of %llu lines, %.0f lines/s, %.2f us of processor per line\n",
                             rep + 1, receiver.name.c_str(), static_cast<unsigned long long>(trial.arrived),
                             static_cast<unsigned long long>(count), trial.rate, trial.cpuMicrosPerLine);
                rates[kind].push_back(trial.rate);
                cpu[kind].push_back(trial.cpuMicrosPerLine);
                receiver.process->stop(SIGTERM, 5);
                std::filesystem::remove_all(directory);
            }
        }
        if (tlsFiles)
            std::filesystem::remove_all(std::filesystem::path(tlsFiles->key).parent_path());
        SSL_CTX_free(client);
        std::printf("Syslog over %s, %llu lines of about 240 bytes over %d connection(s), %d repetition(s)\n",
                    useTls ? "TLS" : "TCP", static_cast<unsigned long long>(count), connections, reps);
        std::printf("%-16s %16s %16s %16s %20s\n", "receiver", "median lines/s", "lowest", "highest",
                    "median us cpu/line");
        for (size_t kind = 0; kind < names.size(); ++kind) {
            const auto [lowest, highest] = std::minmax_element(rates[kind].begin(), rates[kind].end());
            std::printf("%-16s %16.0f %16.0f %16.0f %20.2f\n", names[kind].c_str(), median(rates[kind]),
                        *lowest, *highest, median(cpu[kind]));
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
