// corvane-bench-reception: how fast Corvane can receive with "Save syslog"
// ticked, against rsyslog and against a floor receiver of our own, all fed by
// the same sender over loopback in the same run. See bench/README.md.
#include "bufferlimit.h"
#include "clock.h"
#include "machine.h"
#include "options.h"
#include "ratesearch.h"
#include "stats.h"
#include "trial.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Bench;

// A paced trial sends for at most this long; slower rates are not searched.
constexpr double MaxTrialSendSeconds = 30;

struct Settings
{
    std::uint64_t count = 200000;
    int repetitions = 3;
    std::uint64_t burst = 5000;
    std::uint64_t prefill = 1000000;
    double maxSeconds = 35 * 60;
    Settling settling;
    std::vector<ReceiverKind> receivers = {ReceiverKind::Floor, ReceiverKind::Corvane, ReceiverKind::Rsyslog};
    // The stock settings first: what a user's machine gives.
    std::vector<BufferChoice> buffers = {BufferChoice::StockOwn, BufferChoice::StockSame,
                                         BufferChoice::Large};
    ToolPaths tools;
};

struct Figures
{
    std::vector<LosslessRate> searches;
    std::vector<TrialResult> bursts;
    std::vector<TrialResult> prefilledBursts;
    std::uint64_t prefilledLines = 0;
};

// One socket's buffer as the kernel grants it; a group of sockets sharing
// the port as their number times that.
std::string receiveBufferText(const SocketMemory &memory)
{
    const std::string each = std::to_string(memory.receiveBuffer);
    return memory.sockets > 1 ? std::to_string(memory.sockets) + " x " + each : each;
}

std::string siblingPath(const char *name)
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

Settings readSettings(int argc, char **argv)
{
    const Options options(
        argc, argv,
        {"count", "reps", "burst", "prefill", "max-minutes", "corvane", "rsyslogd", "only", "buffers"},
        {"quick", "large-buffer-only"});
    Settings settings;
    if (options.has("quick")) {
        settings.count = 20000;
        settings.repetitions = 1;
        settings.prefill = 50000;
        settings.maxSeconds = 5 * 60;
        settings.settling.quietSeconds = 0.5;
    }
    settings.count = options.number("count", settings.count);
    settings.repetitions = int(options.number("reps", std::uint64_t(settings.repetitions)));
    settings.burst = options.number("burst", settings.burst);
    settings.prefill = options.number("prefill", settings.prefill);
    settings.maxSeconds = options.real("max-minutes", settings.maxSeconds / 60) * 60;
    if (options.has("large-buffer-only"))
        settings.buffers = {BufferChoice::Large};
    if (options.has("buffers")) {
        // A comma-separated choice of own, same and large, run in that order.
        const std::string chosen = options.text("buffers", "");
        settings.buffers.clear();
        for (const auto &[name, choice] :
             {std::pair{"own", BufferChoice::StockOwn}, std::pair{"same", BufferChoice::StockSame},
              std::pair{"large", BufferChoice::Large}})
            if (chosen.find(name) != std::string::npos)
                settings.buffers.push_back(choice);
    }
    if (options.has("only")) {
        const std::string only = options.text("only", "");
        settings.receivers.clear();
        for (ReceiverKind kind : {ReceiverKind::Floor, ReceiverKind::Corvane, ReceiverKind::Rsyslog})
            if (only.find(receiverName(kind)) != std::string::npos)
                settings.receivers.push_back(kind);
    }
    settings.tools.corvane = options.text("corvane", CORVANE_BENCH_PROGRAM);
    settings.tools.rsyslogd = options.text("rsyslogd", "/usr/sbin/rsyslogd");
    settings.tools.floor = siblingPath("corvane-bench-floor");
    settings.tools.shim = siblingPath("libcorvane-bench-default-rcvbuf.so");
    return settings;
}

bool wanted(const Settings &settings, ReceiverKind kind)
{
    for (ReceiverKind listed : settings.receivers)
        if (listed == kind)
            return true;
    return false;
}

// Stops with a message when a receiver's port or program is not available.
void checkPrerequisites(const Settings &settings)
{
    for (ReceiverKind kind : settings.receivers) {
        const bool wildcard = kind == ReceiverKind::Corvane;
        if (!udpPortFree(wildcard ? "0.0.0.0" : "127.0.0.1", receiverPort(kind)))
            throw std::runtime_error("UDP port " + std::to_string(receiverPort(kind)) + " (for " +
                                     receiverName(kind) + ") is taken; see: ss -ulpn 'sport = :" +
                                     std::to_string(receiverPort(kind)) + "'. Stop that program first.");
    }
    for (const std::string &program : {settings.tools.floor, settings.tools.shim})
        if (::access(program.c_str(), R_OK) != 0)
            throw std::runtime_error(program + " is missing: build the bench targets first");
    if (wanted(settings, ReceiverKind::Corvane) && ::access(settings.tools.corvane.c_str(), X_OK) != 0)
        throw std::runtime_error(settings.tools.corvane + " is missing: build the corvane target first");
    if (wanted(settings, ReceiverKind::Rsyslog) && ::access(settings.tools.rsyslogd.c_str(), X_OK) != 0)
        throw std::runtime_error(settings.tools.rsyslogd + " is missing: apt-get install rsyslog");
}

class ReceptionBenchmark
{
public:
    explicit ReceptionBenchmark(Settings settings)
        : m_settings(std::move(settings)), m_start(monotonicSeconds()), m_workRoot(makeWorkRoot())
    {}
    ~ReceptionBenchmark()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_workRoot, ignored);
    }

    // Quick parts first, and the 4 MiB figures before the default buffer's, so
    // that a run cut short by the time limit still has the ones that matter most.
    void run()
    {
        for (BufferChoice buffer : m_settings.buffers)
            measureBursts(buffer);
        for (BufferChoice buffer : m_settings.buffers) {
            measureLosslessRates(buffer);
            if (wanted(m_settings, ReceiverKind::Corvane) && m_settings.prefill > 0)
                measurePrefilledBursts(buffer);
        }
    }

    void printTable() const;
    void printTargets() const;
    bool timeLeft() const { return monotonicSeconds() - m_start < m_settings.maxSeconds; }

private:
    static std::string makeWorkRoot()
    {
        std::string pattern = "/tmp/corvane-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary directory");
        return pattern;
    }

    double elapsed() const { return monotonicSeconds() - m_start; }

    TrialResult trial(ReceiverKind kind, BufferChoice buffer, std::uint64_t count, double rate)
    {
        m_bufferLimit.set(bufferLimitFor(buffer));
        TrialResult result =
            runTrial(kind, buffer, m_settings.tools, m_workRoot, count, rate, m_settings.settling);
        log(kind, buffer, rate, result);
        return result;
    }

    void log(ReceiverKind kind, BufferChoice buffer, double rate, const TrialResult &result) const
    {
        if (!result.ready) {
            std::fprintf(stderr, "[%6.0f s] %-7s %-11s: did not answer a probe (see its output)\n", elapsed(),
                         receiverName(kind), bufferName(buffer));
            return;
        }
        std::fprintf(
            stderr,
            "[%6.0f s] %-7s %-11s %9s/s: %7llu of %7llu in (%s), sent at %.0f/s, wrote %.0f lines/s, "
            "kernel drops %ld, rcvbuf %s, exit %d\n",
            elapsed(), receiverName(kind), bufferName(buffer),
            rate > 0 ? std::to_string(std::lround(rate)).c_str() : "flat-out",
            static_cast<unsigned long long>(result.received), static_cast<unsigned long long>(result.sent),
            result.lossless() ? "lossless" : "LOSS", result.achievedSendRate(), result.throughput(),
            result.socket.drops, receiveBufferText(result.socket).c_str(), result.exitCode);
    }

    void measureLosslessRates(BufferChoice buffer)
    {
        RateSearch search;
        search.minimumRate = double(m_settings.count) / MaxTrialSendSeconds;
        for (int repetition = 0; repetition < m_settings.repetitions; ++repetition) {
            for (ReceiverKind kind : m_settings.receivers) {
                const LosslessRate found =
                    findLosslessRate([&](double rate) { return trial(kind, buffer, m_settings.count, rate); },
                                     [this] { return timeLeft(); }, search);
                if (found.flatOut.ready)
                    m_figures[{buffer, kind}].searches.push_back(found);
            }
        }
    }

    void measureBursts(BufferChoice buffer)
    {
        for (int repetition = 0; repetition < m_settings.repetitions && timeLeft(); ++repetition)
            for (ReceiverKind kind : m_settings.receivers)
                m_figures[{buffer, kind}].bursts.push_back(trial(kind, buffer, m_settings.burst, 0));
    }

    double prefillRate(BufferChoice buffer) const;
    void measurePrefilledBursts(BufferChoice buffer);

    Settings m_settings;
    BufferLimit m_bufferLimit;
    double m_start;
    std::string m_workRoot;
    std::map<std::pair<BufferChoice, ReceiverKind>, Figures> m_figures;
};

double ReceptionBenchmark::prefillRate(BufferChoice buffer) const
{
    const auto found = m_figures.find({buffer, ReceiverKind::Corvane});
    std::vector<double> rates;
    if (found != m_figures.end())
        for (const LosslessRate &search : found->second.searches)
            rates.push_back(search.rate);
    const Spread spread = spreadOf(rates);
    // Well below the lossless rate: the list grows by a million lines meanwhile.
    return spread.empty || spread.minimum <= 0 ? 5000 : spread.minimum * 0.7;
}

// Fills Corvane's list with `prefill` lines at a lossless pace, then sends the
// bursts to the same process.
void ReceptionBenchmark::measurePrefilledBursts(BufferChoice buffer)
{
    const double rate = prefillRate(buffer);
    const double expectedSeconds = double(m_settings.prefill) / rate;
    if (elapsed() + expectedSeconds * 1.5 > m_settings.maxSeconds) {
        std::fprintf(stderr, "[%6.0f s] skipping the %llu-line pre-fill (%s): not enough time left\n",
                     elapsed(), static_cast<unsigned long long>(m_settings.prefill), bufferName(buffer));
        return;
    }
    m_bufferLimit.set(bufferLimitFor(buffer));
    ReceiverSession session(ReceiverKind::Corvane, buffer, m_settings.tools, m_workRoot);
    RouterLineSender sender(session.receiver().port());
    Figures &figures = m_figures[{buffer, ReceiverKind::Corvane}];
    Settling settling = m_settings.settling;
    settling.limitSeconds = expectedSeconds + 120;
    std::uint64_t missing = m_settings.prefill;
    for (int attempt = 0; attempt < 3 && missing > 0 && session.ready(); ++attempt) {
        const TrialResult filled = session.send(sender, missing, rate / double(1 << attempt), settling);
        log(ReceiverKind::Corvane, buffer, rate / double(1 << attempt), filled);
        figures.prefilledLines += filled.received;
        missing -= std::min(missing, filled.received);
    }
    for (int repetition = 0; repetition < m_settings.repetitions && session.ready(); ++repetition) {
        const TrialResult burst = session.send(sender, m_settings.burst, 0, m_settings.settling);
        log(ReceiverKind::Corvane, buffer, 0, burst);
        figures.prefilledBursts.push_back(burst);
    }
    std::fprintf(stderr, "[%6.0f s] corvane with %llu lines: exit %d\n", elapsed(),
                 static_cast<unsigned long long>(figures.prefilledLines), session.stop());
}

std::string formatSpread(const Spread &spread, bool percent = false)
{
    if (spread.empty)
        return "-";
    char text[96];
    if (percent)
        std::snprintf(text, sizeof text, "%.1f%% [%.1f..%.1f]", spread.median * 100, spread.minimum * 100,
                      spread.maximum * 100);
    else
        std::snprintf(text, sizeof text, "%.0f [%.0f..%.0f]", spread.median, spread.minimum, spread.maximum);
    return text;
}

Spread losslessSpread(const Figures &figures)
{
    std::vector<double> rates;
    for (const LosslessRate &search : figures.searches)
        rates.push_back(search.rate);
    return spreadOf(rates);
}

Spread keptSpread(const std::vector<TrialResult> &bursts)
{
    std::vector<double> kept;
    for (const TrialResult &burst : bursts)
        if (burst.ready)
            kept.push_back(double(burst.received));
    return spreadOf(kept);
}

void ReceptionBenchmark::printTable() const
{
    std::printf("\n%s\n", machineSummary().c_str());
    std::printf(
        "net.core.rmem_max: %ld for \"4 MiB\", %ld for the stock settings (found %ld, put back at the "
        "end), net.core.rmem_default = %ld; N = %llu datagrams per trial, %d repetitions, bursts of "
        "%llu\n\n",
        bufferLimitFor(BufferChoice::Large), bufferLimitFor(BufferChoice::StockOwn), m_bufferLimit.original(),
        readNumberFile("/proc/sys/net/core/rmem_default", -1),
        static_cast<unsigned long long>(m_settings.count), m_settings.repetitions,
        static_cast<unsigned long long>(m_settings.burst));
    // A Markdown table, ready to paste.
    std::printf(
        "| receiver | buffer | rcvbuf | lossless rate/s | flat-out loss | flat-out lines/s | burst of %llu: "
        "kept |\n|---|---|---|---|---|---|---|\n",
        static_cast<unsigned long long>(m_settings.burst));
    for (const auto &[key, figures] : m_figures) {
        std::vector<double> losses;
        std::vector<double> throughputs;
        SocketMemory sockets;
        bool senderLimited = false;
        int belowMinimum = 0;
        for (const LosslessRate &search : figures.searches) {
            belowMinimum += search.belowMinimum ? 1 : 0;
            losses.push_back(search.flatOut.lostFraction());
            throughputs.push_back(search.flatOut.throughput());
            sockets = search.flatOut.socket;
            senderLimited = senderLimited || search.senderLimited;
        }
        for (const TrialResult &burst : figures.bursts)
            if (sockets.receiveBuffer < 0)
                sockets = burst.socket;
        std::printf("| %s | %s | %s | %s%s | %s | %s | %s |\n", receiverName(key.second),
                    bufferName(key.first), receiveBufferText(sockets).c_str(),
                    formatSpread(losslessSpread(figures)).c_str(), senderLimited ? " (sender limit)" : "",
                    formatSpread(spreadOf(losses), true).c_str(), formatSpread(spreadOf(throughputs)).c_str(),
                    formatSpread(keptSpread(figures.bursts)).c_str());
        if (!figures.prefilledBursts.empty() || figures.prefilledLines > 0)
            std::printf("| %s, %llu lines in the list | %s | | | | | %s |\n", receiverName(key.second),
                        static_cast<unsigned long long>(figures.prefilledLines), bufferName(key.first),
                        formatSpread(keptSpread(figures.prefilledBursts)).c_str());
    }
    if (!timeLeft())
        std::printf("\nINCOMPLETE: the time limit (%.0f min) ended the run early.\n",
                    m_settings.maxSeconds / 60);
}

void printVerdict(const char *what, double value, double target, bool known)
{
    if (!known) {
        std::printf("  %-62s      -   (target >= %.2f)  not measured\n", what, target);
        return;
    }
    std::printf("  %-62s %6.2f   (target >= %.2f)  %s\n", what, value, target,
                value >= target ? "met" : "MISSED");
}

void ReceptionBenchmark::printTargets() const
{
    std::printf("\nTargets (medians):\n");
    const double burst = double(m_settings.burst);
    for (BufferChoice buffer : m_settings.buffers) {
        const auto figuresOf = [&](ReceiverKind kind) {
            const auto found = m_figures.find({buffer, kind});
            return found == m_figures.end() ? Figures{} : found->second;
        };
        const Figures corvane = figuresOf(ReceiverKind::Corvane);
        const Figures rsyslog = figuresOf(ReceiverKind::Rsyslog);
        const Figures floor = figuresOf(ReceiverKind::Floor);
        const Spread corvaneRate = losslessSpread(corvane);
        const Spread rsyslogRate = losslessSpread(rsyslog);
        const Spread floorRate = losslessSpread(floor);
        const std::string suffix = std::string(" (") + bufferName(buffer) + ")";
        printVerdict(("lossless rate corvane / rsyslog" + suffix).c_str(),
                     corvaneRate.median / rsyslogRate.median, 1.0,
                     !corvaneRate.empty && !rsyslogRate.empty && rsyslogRate.median > 0);
        // Repetition i of one receiver ran right beside repetition i of the other.
        double worstRatio = 0;
        const size_t paired = std::min(corvane.searches.size(), rsyslog.searches.size());
        for (size_t i = 0; i < paired; ++i) {
            const double ratio =
                rsyslog.searches[i].rate > 0 ? corvane.searches[i].rate / rsyslog.searches[i].rate : 0;
            worstRatio = i == 0 ? ratio : std::min(worstRatio, ratio);
        }
        printVerdict(("  same, the worst repetition" + suffix).c_str(), worstRatio, 1.0, paired > 0);
        printVerdict(("lossless rate corvane / floor" + suffix).c_str(),
                     corvaneRate.median / floorRate.median, 0.9,
                     !corvaneRate.empty && !floorRate.empty && floorRate.median > 0);
        const Spread corvaneKept = keptSpread(corvane.bursts);
        printVerdict(("burst kept by corvane, fewest of all runs / sent" + suffix).c_str(),
                     corvaneKept.minimum / burst, 1.0, !corvaneKept.empty && burst > 0);
        const Spread prefilledKept = keptSpread(corvane.prefilledBursts);
        printVerdict(
            ("same, with " + std::to_string(corvane.prefilledLines) + " lines in the list" + suffix).c_str(),
            prefilledKept.minimum / burst, 1.0, !prefilledKept.empty && burst > 0);
    }
}

// How fast the sender alone can go: flat out into a bound socket that nobody reads.
double senderCapacity(std::uint64_t count)
{
    constexpr std::uint16_t SinkPort = 10516;
    const int sink = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(SinkPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sink < 0 || ::bind(sink, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (sink >= 0)
            ::close(sink);
        return 0;
    }
    RouterLineSender sender(SinkPort);
    const double rate = sender.send(count, 0, 0).achievedRate();
    ::close(sink);
    return rate;
}

void stopChildrenAndExit(int)
{
    killAllChildren();
    BufferLimit::restoreFromSignalHandler();
    static const char message[] = "\ncorvane-bench-reception: interrupted; receivers killed\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(130);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const Settings settings = readSettings(argc, argv);
        checkPrerequisites(settings);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, stopChildrenAndExit);
        std::printf("%s\n", machineSummary().c_str());
        std::printf("sender flat out into an unread socket: %.0f datagrams/s\n",
                    senderCapacity(settings.count));
        std::fflush(stdout);
        ReceptionBenchmark benchmark(settings);
        benchmark.run();
        benchmark.printTable();
        benchmark.printTargets();
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "corvane-bench-reception: %s\n", error.what());
        return 3;
    }
}
