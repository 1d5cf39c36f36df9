// corvane-bench-history: Corvane's search of every day side by side with GNU
// grep and lnav over the same daily files, and the CSV export. See
// bench/README.md ("History search and export").
#include "clock.h"
#include "history/export/exportwriter.h"
#include "measuredrun.h"
#include "routerday.h"
#include "searchonce.h"
#include "stats.h"
#include "syslog/dailylog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>

using namespace BenchHistory;

namespace {

// The newest generated day; the others go back from it.
const QDate LastDay(2024, 3, 30);

// Run sizes for one benchmark; the defaults match the command-line defaults that main copies in,
// and main sets dataDir to a directory named after days and linesPerDay.
struct Settings
{
    QString dataDir;
    int days = 30;
    int linesPerDay = 200000;
    int reps = 3;
    // Only exactly 1,000,000 produces the export target; other sizes still print their timings.
    int exportLines = 1000000;
    // False with --no-lnav: lnav is then neither set up nor run, and both its target and its count
    // check drop out.
    bool lnav = true;
};

// One search as each tool spells it: text goes to grep and to the --search-once child, lnavPattern
// to lnav's filter.
struct Query
{
    const char *name;
    QString text;
    // Together with caseSensitive, this picks --regex or --fixed and whether --ignore-case is
    // passed to the child search.
    bool regularExpression;
    bool caseSensitive;
    // Each list starts with -c, so grep prints a count per file instead of the matching lines.
    std::vector<std::string> grepOptions; // before the pattern
    // For :filter-in: always a regular expression, and lnav's filters ignore
    // case unless the pattern says otherwise.
    QString lnavPattern;
};

// Every repetition's figures for one tool and one query, one vector entry per run; firstMs and
// stallMs are filled only by runCorvane.
struct Measurement
{
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> rssMiB;
    std::vector<double> firstMs;
    std::vector<double> stallMs;
    // -1 until the first run, then the count of the latest run.
    long long hits = -1;
    bool countsAgree = true;

    // Compares each count with the one before, so a single differing repetition clears countsAgree
    // for good; the wall and memory entries pushed here may be overwritten right after by
    // runCorvane.
    void add(long long count, const MeasuredRun &run)
    {
        if (hits >= 0 && count != hits)
            countsAgree = false;
        hits = count;
        wall.push_back(run.wallSeconds);
        cpu.push_back(run.cpuSeconds);
        // KiB to MiB, e.g. 65536 KiB gives 64 MiB.
        rssMiB.push_back(double(run.maxRssKiB) / 1024);
    }
};

std::string text(const QString &value)
{
    return value.toStdString();
}

// Index 0 is LastDay and each later entry one day older, so the list runs newest first and names
// the same files generateIfNeeded writes.
QStringList dayFiles(const Settings &settings)
{
    QStringList files;
    for (int day = 0; day < settings.days; ++day)
        files.append(Syslog::dailyLogPath(settings.dataDir, LastDay.addDays(-day)));
    return files;
}

// The files are made once and kept: a marker names what they hold.
void generateIfNeeded(const Settings &settings)
{
    const QString marker = settings.dataDir + QStringLiteral("/generated.txt");
    // With the defaults the marker reads "30 days of 200000 lines, version 1"; a missing marker or
    // any other size fails the comparison, and the whole directory is made anew.
    const QByteArray wanted = QByteArray::number(settings.days) + " days of " +
                              QByteArray::number(settings.linesPerDay) + " lines, version 1\n";
    QFile markerFile(marker);
    if (markerFile.open(QIODevice::ReadOnly) && markerFile.readAll() == wanted)
        return;
    markerFile.close();
    // Removing first also clears days left over from a generation that was cut short.
    QDir(settings.dataDir).removeRecursively();
    QDir().mkpath(settings.dataDir + QStringLiteral("/logfiles"));
    std::fprintf(stderr, "generating %d days of %d lines in %s\n", settings.days, settings.linesPerDay,
                 qPrintable(settings.dataDir));
    for (int day = 0; day < settings.days; ++day) {
        const QString path = Syslog::dailyLogPath(settings.dataDir, LastDay.addDays(-day));
        if (!writeRouterDay(path, LastDay.addDays(-day), settings.linesPerDay))
            throw std::runtime_error("cannot write " + text(path));
    }
    // The marker is written only after every day was written, so a run that throws or is stopped
    // midway leaves no marker, and the next run generates again.
    if (!markerFile.open(QIODevice::WriteOnly) || markerFile.write(wanted) != wanted.size())
        throw std::runtime_error("cannot write " + text(marker));
}

// Reads every file, so all of them are in the page cache ("warm").
qint64 warm(const QStringList &files)
{
    qint64 bytes = 0;
    // Reads in 1 MiB pieces and throws the data away; only the byte total, the size of all days
    // together, is kept for the report.
    std::vector<char> buffer(1 << 20);
    for (const QString &path : files) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        ssize_t count = 0;
        while ((count = ::read(fd, buffer.data(), buffer.size())) > 0)
            bytes += count;
        ::close(fd);
    }
    return bytes;
}

// lnav reads these lines as one log, merged by time, only with a format for
// them; without one it shows each file on its own.
const char LnavFormat[] = R"({
    "$schema": "https://lnav.org/schemas/format-v1.schema.json",
    "corvane_log": {
        "title": "Corvane daily log",
        "description": "A line per syslog datagram: arrival time, sender, label, the datagram.",
        "regex": {
            "std": {
                "pattern": "^\\w{3} (?<timestamp>\\d{2}\\.\\d{2}\\.\\d{4}(?: \\d{2}:\\d{2}:\\d{2})?) *: (?<host>\\S*) >>(?<label>[^<]*)<<(?<body>.*)$"
            }
        },
        "timestamp-format": ["%d.%m.%Y %H:%M:%S", "%d.%m.%Y"],
        "value": {
            "host": {"kind": "string", "identifier": true},
            "label": {"kind": "string", "identifier": true}
        },
        "sample": [
            {"line": "Sat 30.03.2024 00:02:52 : router >>Kernel.Warning<<<4>Mar 30 00:02:51 router kernel: DROP SRC=84.254.141.87 DPT=1433"}
        ]
    }
}
)";

// Points HOME and the configuration directory into dataDir, so lnav -i installs the format there
// and every later lnav run given the same variables finds it, apart from the user's own lnav
// configuration.
std::vector<std::string> lnavEnvironment(const Settings &settings)
{
    return {"HOME=" + text(settings.dataDir) + "/lnav-home",
            "XDG_CONFIG_HOME=" + text(settings.dataDir) + "/lnav-home/.config"};
}

void installLnavFormat(const Settings &settings)
{
    QDir().mkpath(settings.dataDir + QStringLiteral("/lnav-home/.config"));
    const QString path = settings.dataDir + QStringLiteral("/corvane_log.json");
    QFile file(path);
    // sizeof counts the terminating zero, which is not written, so the check is against one less.
    if (!file.open(QIODevice::WriteOnly) || file.write(LnavFormat) != qint64(sizeof LnavFormat - 1))
        throw std::runtime_error("cannot write " + text(path));
    file.close();
    // lnav -i installs the format under the redirected HOME; a non-zero exit stops the whole
    // benchmark.
    const MeasuredRun run = runMeasured({"lnav", "-i", text(path)}, lnavEnvironment(settings));
    if (run.exitCode != 0)
        throw std::runtime_error("lnav -i failed");
}

// With -c and several files, grep prints one "path:count" line per file, and the number after the
// last colon is summed, e.g. "a:3\nb:4\n" gives 7.
long long sumOfCounts(const std::string &grepOutput)
{
    long long sum = 0;
    size_t at = 0;
    while (at < grepOutput.size()) {
        const size_t end = grepOutput.find('\n', at);
        const std::string line = grepOutput.substr(at, end - at);
        // With a single file grep prints only the count; rfind then returns npos, npos + 1 wraps
        // to 0 and the whole line is read.
        sum += std::atoll(line.substr(line.rfind(':') + 1).c_str());
        // A last line without a newline ends the loop as well.
        at = end == std::string::npos ? grepOutput.size() : end + 1;
    }
    return sum;
}

// lnav prints the lines that pass, and notes of its own indented below them;
// its output comes in pieces that may end inside a line.
class ShownLines
{
public:
    // Counts a line at its first character unless that is a space (an indented note) or a newline
    // (an empty line); m_atLineStart carries over between pieces, e.g. pieces "ab" and "c\n
    // note\nd\n" count 2 lines.
    void add(std::string_view output)
    {
        for (const char c : output) {
            if (m_atLineStart && c != ' ' && c != '\n')
                ++m_count;
            m_atLineStart = c == '\n';
        }
    }
    long long count() const { return m_count; }

private:
    long long m_count = 0;
    // Starts true, so the very first character opens a line.
    bool m_atLineStart = true;
};

// Finds the first "name=" in the child's output and parses the number after it, e.g. "hits=42
// wall_ms=812.5" gives 812.5 for wall_ms; a name that is absent yields -1.
double field(const std::string &output, const std::string &name)
{
    const size_t at = output.find(name + "=");
    return at == std::string::npos ? -1 : std::atof(output.c_str() + at + name.size() + 1);
}

// The command line is grep, the options, the pattern, then every day file; the summed per-file
// counts become this run's hit count.
void runGrep(const Query &query, const QStringList &files, Measurement &measurement)
{
    std::vector<std::string> command = {"grep"};
    command.insert(command.end(), query.grepOptions.begin(), query.grepOptions.end());
    command.push_back(text(query.text));
    for (const QString &file : files)
        command.push_back(text(file));
    // The C locale is grep's fastest; its output goes to a pipe, since grep
    // stops at the first match when it writes to /dev/null.
    const MeasuredRun run = runMeasured(command, {"LC_ALL=C"});
    measurement.add(sumOfCounts(run.output), run);
}

// lnav gets the filter as a command plus the day files; its output is counted through ShownLines
// as it streams in rather than kept whole, and that count is the run's hit count.
void runLnav(const Settings &settings, const Query &query, const QStringList &files, Measurement &measurement)
{
    std::vector<std::string> command = {"lnav", "-n", "-c", ":filter-in " + text(query.lnavPattern)};
    for (const QString &file : files)
        command.push_back(text(file));
    ShownLines shown;
    const MeasuredRun run = runMeasured(command, lnavEnvironment(settings),
                                        [&shown](std::string_view output) { shown.add(output); });
    measurement.add(shown.count(), run);
}

// Starts this same executable with --search-once, which main hands to runSearchOnce; the child
// reports its figures as name=value text that field() reads.
void runCorvane(const Settings &settings, const Query &query, Measurement &measurement)
{
    std::vector<std::string> command = {text(QCoreApplication::applicationFilePath()), "--search-once",
                                        text(settings.dataDir),
                                        query.regularExpression ? "--regex" : "--fixed", text(query.text)};
    if (!query.caseSensitive)
        command.push_back("--ignore-case");
    const MeasuredRun run = runMeasured(command);
    // add must come first: it pushes the wall and memory entries that the next two lines overwrite
    // through back().
    measurement.add(static_cast<long long>(field(run.output, "hits")), run);
    // The search's own time, from start to the last day done, without starting the process.
    measurement.wall.back() = field(run.output, "wall_ms") / 1000;
    // The kernel's peak for a forked child counts the benchmark's own memory
    // at the fork; the child's own peak after exec is its VmHWM.
    measurement.rssMiB.back() = field(run.output, "peak_kib") / 1024;
    measurement.firstMs.push_back(field(run.output, "first_ms"));
    measurement.stallMs.push_back(field(run.output, "stall_ms"));
}

// Formats median and range, e.g. "1.23 s (1.20–1.31)"; a spread marked empty prints "-".
std::string seconds(const std::vector<double> &values)
{
    const Bench::Spread spread = Bench::spreadOf(values);
    if (spread.empty)
        return "-";
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%.2f s (%.2f–%.2f)", spread.median, spread.minimum, spread.maximum);
    return buffer;
}

double median(const std::vector<double> &values)
{
    return Bench::spreadOf(values).median;
}

// One pass or fail line of the final report: whether it was met, and what the target demands.
struct Target
{
    bool met;
    std::string what;
};

// Generates or reuses the days, then in each repetition runs every query through grep, the child
// search and lnav; afterwards it prints two Markdown tables and judges the targets from medians
// and from worst runs.
std::vector<Target> runSearches(const Settings &settings)
{
    generateIfNeeded(settings);
    const QStringList files = dayFiles(settings);
    if (settings.lnav)
        installLnavFormat(settings);

    // The generated days hold each needle in one line of a thousand; "DROP"
    // is in most lines, which shows the memory per match and the UI thread
    // under a flood of results.
    const QString fixedNeedle = QString::fromLatin1(RouterDay::FixedNeedle);
    const QString regexNeedle = QString::fromLatin1(RouterDay::RegexNeedle);
    // lnav's filter always takes a regular expression, so the fixed needle is escaped for it; the
    // any-case queries give grep and the child the lowercased needle, so they match only by
    // ignoring case, while lnav keeps the original needle under (?i).
    const QString fixedAsRegex = QRegularExpression::escape(fixedNeedle);
    // clang-format off
    const std::vector<Query> queries = {
        {"fixed string", fixedNeedle, false, true, {"-cF"}, QStringLiteral("(?-i)") + fixedAsRegex},
        {"regular expression", regexNeedle, true, true, {"-cE"}, QStringLiteral("(?-i)") + regexNeedle},
        {"fixed string, any case", fixedNeedle.toLower(), false, false, {"-ciF"}, QStringLiteral("(?i)") + fixedAsRegex},
        {"regular expression, any case", regexNeedle.toLower(), true, false, {"-ciE"}, QStringLiteral("(?i)") + regexNeedle},
        {"most lines", QStringLiteral("DROP"), false, true, {"-cF"}, QStringLiteral("(?-i)DROP")},
    };
    // clang-format on
    std::map<std::string, std::map<std::string, Measurement>> results;
    // Overwritten on every warm pass; the last value, the size of all days, goes into the heading.
    qint64 bytes = 0;
    for (int rep = 0; rep < settings.reps; ++rep) {
        for (const Query &query : queries) {
            // The files are read again before every query, so each query's three tools start with
            // them in the page cache, whatever earlier runs pushed out.
            bytes = warm(files);
            std::fprintf(stderr, "repetition %d, %s\n", rep + 1, query.name);
            // results[...] creates the Measurement on first use; all three tools run back to back
            // on the same warm files.
            runGrep(query, files, results[query.name]["grep"]);
            runCorvane(settings, query, results[query.name]["corvane"]);
            if (settings.lnav)
                runLnav(settings, query, files, results[query.name]["lnav"]);
        }
    }

    // Widened before multiplying, so large --days and --lines values do not overflow int; the
    // defaults give 6,000,000.
    const long long totalLines = qlonglong(settings.days) * settings.linesPerDay;
    std::printf(
        "\n## Search of every day: %d daily files, %lld lines, %.2f GB, warm page cache, %d repetitions\n\n",
        settings.days, totalLines, double(bytes) / 1e9, settings.reps);
    std::printf("Median wall time (range); processor time (user + system) below. Corvane's time runs from "
                "the start of "
                "the search to its last day done, in a process of its own; grep and lnav are timed as "
                "processes.\n\n");
    std::printf("| Search | Matches | `grep -c` | Corvane | `lnav -n` | Corvane / grep "
                "|\n|---|---|---|---|---|---|\n");
    bool allWithin = true;
    bool allFaster = true;
    bool allCorrect = true;
    for (const Query &query : queries) {
        auto &row = results[query.name];
        // Above 1 means slower than grep; both sides are medians over the repetitions.
        const double ratio = median(row["corvane"].wall) / median(row["grep"].wall);
        // The time targets are set for a search that finds about one line in a thousand.
        const bool rare = row["grep"].hits * 100 < totalLines;
        allWithin = allWithin && (!rare || ratio <= 1.5);
        if (settings.lnav && rare)
            allFaster = allFaster && median(row["corvane"].wall) < median(row["lnav"].wall);
        // The child's count must equal grep's latest count and stay the same over every
        // repetition; lnav's count is compared only when lnav ran.
        const bool correct = row["corvane"].hits == row["grep"].hits && row["corvane"].countsAgree &&
                             (!settings.lnav || row["lnav"].hits == row["grep"].hits);
        allCorrect = allCorrect && correct;
        std::printf("| %s `%s` | %lld%s | %s | %s | %s | %.2f |\n", query.name, qPrintable(query.text),
                    row["grep"].hits, correct ? "" : " (counts differ!)", seconds(row["grep"].wall).c_str(),
                    seconds(row["corvane"].wall).c_str(), seconds(row["lnav"].wall).c_str(), ratio);
        std::printf("| processor time | | %s | %s | %s | %.2f |\n", seconds(row["grep"].cpu).c_str(),
                    seconds(row["corvane"].cpu).c_str(), seconds(row["lnav"].cpu).c_str(),
                    median(row["corvane"].cpu) / median(row["grep"].cpu));
    }

    std::printf(
        "\n| Search (Corvane) | First lines on screen | Peak memory (limit) | Longest UI thread stall |\n"
        "|---|---|---|---|\n");
    bool firstSoon = true;
    bool memoryWithin = true;
    bool stallShort = true;
    for (const Query &query : queries) {
        Measurement &corvane = results[query.name]["corvane"];
        // 64 MiB plus 100 bytes per hit, in MiB: 1,048,576 hits raise the limit to 164 MiB.
        const double limitMiB = 64 + 100.0 * double(corvane.hits) / (1 << 20);
        const Bench::Spread rss = Bench::spreadOf(corvane.rssMiB);
        // These three targets use the worst repetition, not the median.
        firstSoon = firstSoon && Bench::spreadOf(corvane.firstMs).maximum <= 300;
        memoryWithin = memoryWithin && rss.maximum <= limitMiB;
        stallShort = stallShort && Bench::spreadOf(corvane.stallMs).maximum < 50;
        std::printf("| %s | %.0f ms (max %.0f) | %.1f MiB (%.1f MiB) | %.1f ms (max %.1f) |\n", query.name,
                    median(corvane.firstMs), Bench::spreadOf(corvane.firstMs).maximum, rss.maximum, limitMiB,
                    median(corvane.stallMs), Bench::spreadOf(corvane.stallMs).maximum);
    }
    std::vector<Target> targets = {
        {allCorrect, "every tool counts the same lines"},
        {allWithin, "the whole search in at most 1.5 times grep -c's time (median wall time; rare matches)"},
        {firstSoon, "first lines on screen within 300 ms (every run)"},
        {memoryWithin, "peak memory at most 64 MiB plus 100 bytes per match (every run)"},
        {stallShort, "the UI thread never stalls 50 ms or more (every run)"},
    };
    // The lnav target goes in third, right after the time target, and only when lnav ran.
    if (settings.lnav)
        targets.insert(targets.begin() + 2,
                       {allFaster, "faster than lnav headless with the same filter (rare matches)"});
    return targets;
}

// Processor time of the calling thread only (CLOCK_THREAD_CPUTIME_ID); time spent on other threads
// is not counted.
double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Router lines in memory, as the list holds them, written to a file in each form.
std::vector<Target> runExport(const Settings &settings)
{
    // The directory may not exist yet when only the export runs.
    QDir().mkpath(settings.dataDir);
    QList<QByteArray> lines;
    lines.reserve(settings.exportLines);
    for (int i = 0; i < settings.exportLines; ++i)
        lines.append(routerLine(LastDay, i % settings.linesPerDay, settings.linesPerDay));
    const QString exportPath = settings.dataDir + QStringLiteral("/export.out");
    std::printf("\n| Export of %d lines | Time | Processor time | File |\n|---|---|---|---|\n",
                settings.exportLines);
    bool exportFast = true;
    for (const auto &[name, format] : {std::pair("CSV", History::ExportFormat::Csv),
                                       std::pair("JSON Lines", History::ExportFormat::JsonLines),
                                       std::pair("as stored", History::ExportFormat::Stored)}) {
        std::vector<double> times;
        std::vector<double> cpu;
        for (int rep = 0; rep < settings.reps; ++rep) {
            // Each repetition exports the whole list and overwrites the file the previous one
            // wrote.
            const double started = Bench::monotonicSeconds();
            const double cpuStarted = threadCpuSeconds();
            History::exportLines(lines, exportPath, format, benchFormats());
            times.push_back(Bench::monotonicSeconds() - started);
            cpu.push_back(threadCpuSeconds() - cpuStarted);
        }
        // Only the CSV median decides the export target; the other formats are reported only.
        if (format == History::ExportFormat::Csv)
            exportFast = median(times) <= 3.0;
        std::printf("| %s | %s | %s | %.0f MB |\n", name, seconds(times).c_str(), seconds(cpu).c_str(),
                    double(QFileInfo(exportPath).size()) / 1e6);
        QFile::remove(exportPath);
    }
    // The 3 s target is stated for 1,000,000 lines, so other sizes, such as those of --quick,
    // report no target.
    if (settings.exportLines != 1000000)
        return {};
    return {{exportFast, "CSV export of 1,000,000 lines in at most 3 s (median)"}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Corvane's search of every day against grep and lnav, and the export."));
    parser.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Directory of the generated days."),
                                  QStringLiteral("dir"), QStringLiteral("history-data"));
    const QCommandLineOption days(QStringLiteral("days"), QStringLiteral("Daily files."), QStringLiteral("n"),
                                  QStringLiteral("30"));
    const QCommandLineOption lines(QStringLiteral("lines"), QStringLiteral("Lines per day."),
                                   QStringLiteral("n"), QStringLiteral("200000"));
    const QCommandLineOption reps(QStringLiteral("reps"), QStringLiteral("Repetitions."), QStringLiteral("n"),
                                  QStringLiteral("3"));
    const QCommandLineOption exportLines(QStringLiteral("export-lines"), QStringLiteral("Lines to export."),
                                         QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption quick(QStringLiteral("quick"),
                                   QStringLiteral("5 days, 1 repetition, 200,000 lines exported."));
    const QCommandLineOption noLnav(QStringLiteral("no-lnav"), QStringLiteral("Leave lnav out."));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("Only the searches or only the export."),
                                  QStringLiteral("search|export"));
    const QCommandLineOption searchOnce(QStringLiteral("search-once"),
                                        QStringLiteral("Internal: one search of the days in <dir>."),
                                        QStringLiteral("dir"));
    const QCommandLineOption fixed(QStringLiteral("fixed"), QStringLiteral("Internal: fixed string."),
                                   QStringLiteral("text"));
    const QCommandLineOption regex(QStringLiteral("regex"), QStringLiteral("Internal: regular expression."),
                                   QStringLiteral("pattern"));
    const QCommandLineOption ignoreCase(QStringLiteral("ignore-case"), QStringLiteral("Internal: any case."));
    parser.addOptions(
        {data, days, lines, reps, exportLines, quick, noLnav, only, searchOnce, fixed, regex, ignoreCase});
    parser.process(application);

    // runCorvane starts this benchmark with --search-once; that path runs one search and returns
    // before any settings are read or data is generated.
    if (parser.isSet(searchOnce)) {
        const bool isRegex = parser.isSet(regex);
        // The pattern comes from --regex when that is set, otherwise from --fixed; the search is
        // case sensitive unless --ignore-case is given.
        return runSearchOnce(SearchOnce{parser.value(searchOnce), parser.value(isRegex ? regex : fixed),
                                        isRegex, !parser.isSet(ignoreCase)});
    }
    Settings settings;
    // toInt yields 0 for text that is not a number.
    settings.days = parser.value(days).toInt();
    settings.linesPerDay = parser.value(lines).toInt();
    settings.reps = parser.value(reps).toInt();
    settings.exportLines = parser.value(exportLines).toInt();
    settings.lnav = !parser.isSet(noLnav);
    // --quick is applied after the individual options, so it overrides --days, --reps and
    // --export-lines; lines per day stay as given.
    if (parser.isSet(quick)) {
        settings.days = 5;
        settings.reps = 1;
        settings.exportLines = 200000;
    }
    // Each size of data set is kept in a directory of its own.
    settings.dataDir = QStringLiteral("%1/%2x%3")
                           .arg(QFileInfo(parser.value(data)).absoluteFilePath())
                           .arg(settings.days)
                           .arg(settings.linesPerDay);
    try {
        std::vector<Target> targets;
        // Any value of --only other than "export", including none, runs the searches; likewise any
        // value other than "search" runs the export.
        if (parser.value(only) != QLatin1String("export"))
            targets = runSearches(settings);
        if (parser.value(only) != QLatin1String("search")) {
            const std::vector<Target> exportTargets = runExport(settings);
            targets.insert(targets.end(), exportTargets.begin(), exportTargets.end());
        }
        std::printf("\nTargets:\n");
        // The search targets are printed first and the export target last.
        for (const Target &target : targets)
            std::printf("- %s: %s\n", target.met ? "met" : "MISSED", target.what.c_str());
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
