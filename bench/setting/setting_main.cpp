// corvane-bench-setting: what a setting costs reception. Corvane ("Save
// syslog" ticked) receives the router-like lines of the reception benchmark on
// UDP port 514, once as it starts by default and once with one setting in its
// corvane.ini (--setting): forwarding to a central rsyslog (imtcp,
// octet-counted frames, in the foreground with its own configuration; with
// --setting forwarding-tls over TLS, rsyslog's GnuTLS driver, a certificate
// of the benchmark's own that Corvane checks as ForwardCa), a
// regular-expression filter in the list, the statistics window open, or two
// readers attached to the live feed (reading all, or one that never reads;
// against a run serving no feed), the location look-ups (the compact view
// with each line's country and the statistics window with its countries,
// against the compact view alone, which opens no location database); or,
// with --setting previous, the default
// run of another build (--previous) in its place, to see what a change costs.
// The lossless reception rate of both is searched the same way; with
// forwarding the central receiver's file shows how many lines it got. See
// bench/README.md.
#include "clock.h"
#include "linecount.h"
#include "machine.h"
#include "options.h"
#include "process.h"
#include "ratesearch.h"
#include "sender.h"
#include "stats.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace Bench;

constexpr std::uint16_t CorvanePort = 514;
constexpr std::uint16_t CentralPort = 10601;
constexpr double MaxTrialSendSeconds = 30;
constexpr double ReadyLimitSeconds = 20;
constexpr double PollSeconds = 0.01;
// The central receiver writes its file once a second.
constexpr double CentralQuietSeconds = 2.5;

// The setting under test: its corvane.ini, and the least share of the default
// run's lossless rate it may keep.
struct Setting
{
    std::string name;
    std::string label;
    std::string ini;
    double target;
    bool central;  // forwarding: a central rsyslog runs beside Corvane
    bool previous; // "on" runs the previous build by default, not this one with an ini
    // The live feed: without the setting Corvane serves none; with it, two
    // readers attach, of which `stalledReaders` never read.
    bool feed = false;
    int stalledReaders = 0;
    // The corvane.ini of the run without the setting; none when empty.
    std::string offIni = {};
    // The central rsyslog takes TLS (its certificate: central/server.pem).
    bool tls = false;
};

Setting settingNamed(const std::string &name)
{
    if (name == "forwarding")
        return {name,
                "on (tcp, rsyslog imtcp)",
                "[General]\nForwardTo=tcp://127.0.0.1:" + std::to_string(CentralPort) + "\n",
                0.9,
                true,
                false};
    // ForwardCa is read relative to the program directory; the trial's
    // central receiver writes its certificate there.
    if (name == "forwarding-tls")
        return {name,
                "on (tls, rsyslog imtcp with GnuTLS)",
                "[General]\nForwardTo=tls://localhost:" + std::to_string(CentralPort) +
                    "\nForwardCa=central/server.pem\n",
                0.9,
                true,
                false,
                false,
                0,
                "",
                true};
    // Shows only the lines to two ports, colours and highlights on (the default).
    if (name == "filter")
        return {name,
                "filter DPT=(22|443)[^0-9], regular expression, colours on",
                "[Find]\nRegularExpression=true\nText=DPT=(22|443)[^0-9]\n",
                0.9,
                false,
                false};
    if (name == "statistics")
        return {name, "statistics window open", "[Statistics]\nOpen=true\n", 0.95, false, false};
    // "off" is this build, "on" the previous one, both by default: this build
    // must keep 0.97 of the previous one's rate.
    if (name == "previous")
        return {name, "the previous build (--previous), by default", "", 0.97, false, true};
    if (name == "feed")
        return {name, "two readers attached to the live feed", "", 0.9, false, false, true, 0};
    if (name == "feed-stalled")
        return {
            name, "two readers attached to the live feed, one never reading", "", 0.95, false, false, true,
            1};
    if (name == "location")
        return {name,
                "location look-ups: country in compact view, statistics window open",
                "[List]\nCompactView=true\nCompactCountry=true\n[Statistics]\nOpen=true\n",
                0.95,
                false,
                false,
                false,
                0,
                "[List]\nCompactView=true\n"};
    throw std::runtime_error(
        "--setting must be forwarding, forwarding-tls, filter, statistics, previous, feed, feed-stalled or "
        "location");
}

struct Settings
{
    std::uint64_t count = 200000;
    int repetitions = 3;
    double quietSeconds = 1.0;
    double maxSeconds = 30 * 60;
    std::string corvane;
    std::string rsyslogd;
    std::string previous; // the other build's corvane, for --setting previous
    Setting setting = settingNamed("forwarding");
};

struct Outcome
{
    TrialResult reception;
    std::uint64_t forwarded = 0; // lines in the central receiver's file
};

void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

// Readers of the live feed at `path`, each on a thread of its own, reading as
// fast as the feed sends; a stalled one connects and never reads.
class FeedReaders
{
public:
    FeedReaders(const std::string &path, int readers, int stalled)
    {
        for (int i = 0; i < readers; ++i) {
            const int socket = connectTo(path);
            m_sockets.push_back(socket);
            if (i >= stalled)
                m_threads.emplace_back([this, socket] { readAll(socket); });
        }
    }

    ~FeedReaders()
    {
        m_stop = true;
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
        for (std::thread &thread : m_threads)
            thread.join();
        for (int socket : m_sockets)
            ::close(socket);
    }

private:
    static int connectTo(const std::string &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            throw std::runtime_error("feed path too long: " + path);
        path.copy(address.sun_path, path.size());
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0 ||
            ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the feed at " + path);
        return socket;
    }

    void readAll(int socket)
    {
        std::vector<char> buffer(256 * 1024);
        while (!m_stop && ::recv(socket, buffer.data(), buffer.size(), 0) > 0) {
        }
    }

    std::atomic<bool> m_stop{false};
    std::vector<int> m_sockets;
    std::vector<std::thread> m_threads;
};

// A self-signed certificate for "localhost" (its own authority) and its key,
// as server.pem and server.key in `directory`, made by the openssl tool.
void writeSelfSignedCertificate(const std::string &directory)
{
    ChildProcess openssl({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                          "-addext", "subjectAltName=DNS:localhost", "-keyout", directory + "/server.key",
                          "-out", directory + "/server.pem"},
                         {}, directory + "/openssl.out");
    const double deadline = monotonicSeconds() + 20;
    while (openssl.running() && monotonicSeconds() < deadline)
        sleepFor(0.01);
    if (openssl.stop(SIGKILL, 0) != 0)
        throw std::runtime_error("openssl could not make a certificate; see " + directory + "/openssl.out");
}

// Corvane, by default or with the setting (and the central rsyslog that
// forwarding needs), in a fresh directory that it removes again.
class Setup
{
public:
    Setup(const Settings &settings, const std::string &directory, bool withSetting)
        : m_directory(directory), m_forwarding(withSetting && settings.setting.central),
          m_feedReaders(withSetting && settings.setting.feed ? 2 : 0),
          m_stalledReaders(settings.setting.stalledReaders)
    {
        std::filesystem::create_directories(directory + "/runtime");
        if (m_forwarding)
            startCentral(settings);
        const std::string program = directory + "/corvane";
        const bool previousBuild = withSetting && settings.setting.previous;
        std::filesystem::copy_file(previousBuild ? settings.previous : settings.corvane, program);
        writeFile(directory + "/config.cfg", "514\r\ntrue\r\nfalse\r\n\r\n\r\nfalse\r\n");
        if (withSetting && !previousBuild)
            writeFile(directory + "/corvane.ini", settings.setting.ini);
        else if (!withSetting && !settings.setting.offIni.empty())
            writeFile(directory + "/corvane.ini", settings.setting.offIni);
        std::vector<std::string> command{program};
        if (settings.setting.feed && !withSetting)
            command.insert(command.end(), {"--feed", "none"});
        m_corvane = std::make_unique<ChildProcess>(
            command,
            std::vector<std::string>{"QT_QPA_PLATFORM=offscreen",
                                     "XDG_RUNTIME_DIR=" + directory + "/runtime"},
            directory + "/corvane.out");
        m_received = std::make_unique<LineCounter>(directory + "/logfiles", "syslog_");
    }

    ~Setup()
    {
        m_readers.reset();
        m_corvane->stop(SIGTERM, 20);
        if (m_central)
            m_central->stop(SIGTERM, 20);
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }

    std::uint64_t received() { return m_received->count(); }
    std::uint64_t forwarded() { return m_forwarded ? m_forwarded->count() : 0; }

    // Probes until Corvane has written one and, with forwarding, the central
    // receiver has it too.
    bool waitUntilReady(RouterLineSender &sender)
    {
        const double deadline = monotonicSeconds() + ReadyLimitSeconds;
        while (monotonicSeconds() < deadline && m_corvane->running()) {
            sender.sendText("<13>Oct 11 22:14:15 bench probe");
            sleepFor(0.05);
            if (received() > 0 && (!m_forwarding || forwarded() > 0)) {
                if (m_feedReaders > 0)
                    m_readers = std::make_unique<FeedReaders>(m_directory + "/runtime/corvane/feed",
                                                              m_feedReaders, m_stalledReaders);
                sleepFor(0.3);
                return true;
            }
        }
        return false;
    }

private:
    void startCentral(const Settings &settings)
    {
        const std::string central = m_directory + "/central";
        std::filesystem::create_directories(central + "/work");
        std::string global = "global(workDirectory=\"" + central + "/work\"";
        std::string module = "module(load=\"imtcp\"";
        if (settings.setting.tls) {
            writeSelfSignedCertificate(central);
            global += " DefaultNetstreamDriverCAFile=\"" + central + "/server.pem\"" +
                      " DefaultNetstreamDriverCertFile=\"" + central + "/server.pem\"" +
                      " DefaultNetstreamDriverKeyFile=\"" + central + "/server.key\"";
            module += " StreamDriver.Name=\"gtls\" StreamDriver.Mode=\"1\" StreamDriver.AuthMode=\"anon\"";
        }
        writeFile(central + "/rsyslog.conf", global + ")\n" + module +
                                                 ")\n"
                                                 "ruleset(name=\"bench\") {\n"
                                                 "  action(type=\"omfile\" file=\"" +
                                                 central +
                                                 "/received.log\" ioBufferSize=\"256k\" "
                                                 "asyncWriting=\"on\" flushInterval=\"1\")\n"
                                                 "}\n"
                                                 "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" +
                                                 std::to_string(CentralPort) + "\" ruleset=\"bench\")\n");
        m_central = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/nice", "-n", "10", settings.rsyslogd, "-n", "-f",
                                     central + "/rsyslog.conf", "-i", central + "/rsyslogd.pid"},
            std::vector<std::string>{}, central + ".out");
        m_forwarded = std::make_unique<LineCounter>(central, "received.log");
    }

    std::string m_directory;
    bool m_forwarding;
    int m_feedReaders;
    int m_stalledReaders;
    std::unique_ptr<FeedReaders> m_readers;
    std::unique_ptr<ChildProcess> m_central;
    std::unique_ptr<ChildProcess> m_corvane;
    std::unique_ptr<LineCounter> m_received;
    std::unique_ptr<LineCounter> m_forwarded;
};

// Waits until `count()` has grown by `expected` beyond `baseline`, or has not
// grown for `quietSeconds`; returns the growth and when it was last seen.
std::pair<std::uint64_t, double> settle(const std::function<std::uint64_t()> &count, std::uint64_t baseline,
                                        std::uint64_t expected, double quietSeconds)
{
    std::uint64_t seen = count() - baseline;
    double lastGrowth = monotonicSeconds();
    const double deadline = lastGrowth + 60;
    while (seen < expected) {
        const double now = monotonicSeconds();
        if (now - lastGrowth > quietSeconds || now > deadline)
            break;
        sleepFor(PollSeconds);
        const std::uint64_t current = count() - baseline;
        if (current != seen) {
            seen = current;
            lastGrowth = monotonicSeconds();
        }
    }
    return {seen, lastGrowth};
}

Outcome runTrial(const Settings &settings, const std::string &workRoot, bool withSetting, double rate)
{
    static std::atomic<unsigned> counter{0};
    Setup setup(settings, workRoot + "/trial-" + std::to_string(++counter), withSetting);
    RouterLineSender sender(CorvanePort);
    Outcome outcome;
    outcome.reception.ready = setup.waitUntilReady(sender);
    if (!outcome.reception.ready)
        return outcome;
    const std::uint64_t receivedBefore = setup.received();
    const std::uint64_t forwardedBefore = setup.forwarded();
    const double start = monotonicSeconds();
    const SendResult sent = sender.send(settings.count, rate, 0);
    outcome.reception.sent = sent.sent;
    outcome.reception.sendSeconds = sent.seconds;
    const auto [received, lastLine] =
        settle([&setup] { return setup.received(); }, receivedBefore, sent.sent, settings.quietSeconds);
    outcome.reception.received = received;
    outcome.reception.busySeconds = lastLine - start;
    if (withSetting && settings.setting.central)
        outcome.forwarded = settle([&setup] { return setup.forwarded(); }, forwardedBefore, received,
                                   2 * settings.quietSeconds)
                                .first;
    return outcome;
}

struct ModeFigures
{
    std::vector<LosslessRate> searches;
    std::vector<Outcome> losslessOutcomes; // the trial at each search's lossless rate
};

std::string formatSpread(const Spread &spread)
{
    if (spread.empty)
        return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.0f [%.0f..%.0f]", spread.median, spread.minimum, spread.maximum);
    return text;
}

void stopChildrenAndExit(int)
{
    killAllChildren();
    static const char message[] = "\ncorvane-bench-setting: interrupted; receivers killed\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(130);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const Options options(argc, argv,
                              {"count", "reps", "max-minutes", "corvane", "rsyslogd", "setting", "previous"},
                              {"quick"});
        Settings settings;
        if (options.has("quick")) {
            settings.count = 20000;
            settings.repetitions = 1;
            settings.quietSeconds = 0.5;
        }
        settings.count = options.number("count", settings.count);
        settings.repetitions = int(options.number("reps", std::uint64_t(settings.repetitions)));
        settings.maxSeconds = options.real("max-minutes", settings.maxSeconds / 60) * 60;
        settings.corvane = options.text("corvane", CORVANE_BENCH_PROGRAM);
        settings.rsyslogd = options.text("rsyslogd", "/usr/sbin/rsyslogd");
        settings.setting = settingNamed(options.text("setting", "forwarding"));
        settings.previous = options.text("previous", "");
        if (settings.setting.previous && settings.previous.empty())
            throw std::runtime_error("--setting previous needs --previous PATH (the other build's corvane)");
        if (!udpPortFree("0.0.0.0", CorvanePort))
            throw std::runtime_error("UDP port 514 is taken; see: ss -ulpn 'sport = :514'");
        for (const std::string &program : {settings.corvane, settings.rsyslogd})
            if (::access(program.c_str(), X_OK) != 0)
                throw std::runtime_error(program + " is missing");
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, stopChildrenAndExit);

        std::string workRoot = "/tmp/corvane-bench-setting-XXXXXX";
        if (!::mkdtemp(workRoot.data()))
            throw std::runtime_error("cannot create a temporary directory");
        std::printf("%s\n", machineSummary().c_str());
        std::fflush(stdout);

        const double begin = monotonicSeconds();
        const auto timeLeft = [&] {
            return monotonicSeconds() - begin < settings.maxSeconds;
        };
        RateSearch search;
        search.minimumRate = double(settings.count) / MaxTrialSendSeconds;
        ModeFigures figures[2];
        // Off and on take turns, so a change in the machine's load hits both alike.
        for (int repetition = 0; repetition < settings.repetitions && timeLeft(); ++repetition) {
            for (const bool withSetting : {false, true}) {
                // The trial at the highest lossless rate, for its forwarded count.
                std::optional<std::pair<double, Outcome>> bestLossless;
                const LosslessRate found = findLosslessRate(
                    [&](double rate) {
                        const Outcome outcome = runTrial(settings, workRoot, withSetting, rate);
                        std::fprintf(stderr,
                                     "[%6.0f s] %s %-3s %9s/s: %7llu of %7llu in (%s), forwarded %llu, "
                                     "load %.2f\n",
                                     monotonicSeconds() - begin, settings.setting.name.c_str(),
                                     withSetting ? "on" : "off",
                                     rate > 0 ? std::to_string(std::lround(rate)).c_str() : "flat-out",
                                     static_cast<unsigned long long>(outcome.reception.received),
                                     static_cast<unsigned long long>(outcome.reception.sent),
                                     outcome.reception.lossless() ? "lossless" : "LOSS",
                                     static_cast<unsigned long long>(outcome.forwarded), loadAverage());
                        const double effectiveRate = rate > 0 ? rate : outcome.reception.achievedSendRate();
                        if (outcome.reception.lossless() &&
                            (!bestLossless || effectiveRate > bestLossless->first))
                            bestLossless = std::make_pair(effectiveRate, outcome);
                        return outcome.reception;
                    },
                    timeLeft, search);
                if (!found.flatOut.ready)
                    continue;
                figures[withSetting].searches.push_back(found);
                if (bestLossless)
                    figures[withSetting].losslessOutcomes.push_back(bestLossless->second);
            }
        }
        std::filesystem::remove_all(workRoot);

        std::printf("\n%s\nN = %llu datagrams per trial, %d repetitions\n\n", machineSummary().c_str(),
                    static_cast<unsigned long long>(settings.count), settings.repetitions);
        const Setting &setting = settings.setting;
        std::printf("| %s | lossless rate/s | flat-out lines/s | forwarded at the lossless rate |\n"
                    "|---|---|---|---|\n",
                    setting.name.c_str());
        Spread rates[2];
        for (const bool withSetting : {false, true}) {
            std::vector<double> lossless, throughput;
            for (const LosslessRate &found : figures[withSetting].searches) {
                lossless.push_back(found.rate);
                throughput.push_back(found.flatOut.throughput());
            }
            std::string forwarded = "-";
            if (withSetting && setting.central) {
                forwarded.clear();
                for (const Outcome &outcome : figures[withSetting].losslessOutcomes)
                    forwarded += (forwarded.empty() ? "" : ", ") + std::to_string(outcome.forwarded) +
                                 " of " + std::to_string(outcome.reception.received);
            }
            rates[withSetting] = spreadOf(lossless);
            std::printf("| %s | %s | %s | %s |\n",
                        withSetting               ? setting.label.c_str()
                        : setting.feed            ? "no feed (--feed none)"
                        : !setting.offIni.empty() ? "compact view alone"
                                                  : "off (default start)",
                        formatSpread(rates[withSetting]).c_str(), formatSpread(spreadOf(throughput)).c_str(),
                        forwarded.c_str());
        }
        // With the previous build, "off" (this build) is the one measured against the other.
        const Spread &measured = setting.previous ? rates[0] : rates[1];
        const Spread &reference = setting.previous ? rates[1] : rates[0];
        const bool known = !measured.empty && !reference.empty && reference.median > 0;
        const double ratio = known ? measured.median / reference.median : 0;
        std::printf(
            setting.previous ? "\nTarget: lossless rate of this build / the %s one >= %.2f: %s\n"
                             : "\nTarget: lossless rate with %s / without >= %.2f: %s\n",
            setting.name.c_str(), setting.target,
            known ? (std::to_string(ratio).substr(0, 4) + (ratio >= setting.target ? "  met" : "  MISSED"))
                        .c_str()
                  : "not measured");
        if (!timeLeft())
            std::printf("INCOMPLETE: the time limit ended the run early.\n");
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "corvane-bench-setting: %s\n", error.what());
        return 3;
    }
}
