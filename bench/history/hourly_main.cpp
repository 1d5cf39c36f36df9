// corvane-bench-hourly: how long the history of one port or one source takes
// over 30 days of 200,000 lines each (6 million lines, the days of the
// history benchmark, made once and kept): the daily files read and counted
// per hour (History::countLinesPerHour, as the history window does on its
// thread), then the chart of 720 hours drawn. The files are read once first,
// so they come from the page cache, as for a user who looks at a second
// history. See bench/README.md.
#include "clock.h"
#include "history/hourlycounts.h"
#include "routerday.h"
#include "statistics/timechart.h"
#include "stats.h"
#include "syslog/dailylog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace BenchHistory;

namespace {

// The newest day, as the history benchmark makes them.
const QDate LastDay(2024, 3, 30);
// These must equal the history benchmark's defaults, because the marker text and the directory
// name are built from them.
constexpr int Days = 30;
constexpr int LinesPerDay = 200000;

// The same files and marker as corvane-bench-history's, so either makes them for both.
void generateIfNeeded(const QString &dataDir)
{
    // An identical marker text means the data set the history benchmark made is reused as it is;
    // anything else wipes the directory and regenerates it.
    const QString marker = dataDir + QStringLiteral("/generated.txt");
    const QByteArray wanted =
        QByteArray::number(Days) + " days of " + QByteArray::number(LinesPerDay) + " lines, version 1\n";
    QFile markerFile(marker);
    if (markerFile.open(QIODevice::ReadOnly) && markerFile.readAll() == wanted)
        return;
    markerFile.close();
    QDir(dataDir).removeRecursively();
    QDir().mkpath(dataDir + QStringLiteral("/logfiles"));
    std::fprintf(stderr, "generating %d days of %d lines in %s\n", Days, LinesPerDay, qPrintable(dataDir));
    for (int day = 0; day < Days; ++day) {
        const QString path = Syslog::dailyLogPath(dataDir, LastDay.addDays(-day));
        if (!writeRouterDay(path, LastDay.addDays(-day), LinesPerDay))
            throw std::runtime_error("cannot write " + path.toStdString());
    }
    // The marker is written after every day, so a generation that was cut short is done again on
    // the next run.
    if (!markerFile.open(QIODevice::WriteOnly) || markerFile.write(wanted) != wanted.size())
        throw std::runtime_error("cannot write " + marker.toStdString());
}

// Reads every file, so all of them are in the page cache; returns the bytes.
qint64 warm(const QString &dataDir)
{
    qint64 total = 0;
    std::vector<char> buffer(1 << 20);
    for (int day = 0; day < Days; ++day) {
        const int fd = ::open(qPrintable(Syslog::dailyLogPath(dataDir, LastDay.addDays(-day))), O_RDONLY);
        // A day that cannot be opened throws instead of being skipped.
        if (fd < 0)
            throw std::runtime_error("cannot read the generated days");
        for (ssize_t count; (count = ::read(fd, buffer.data(), buffer.size())) > 0;)
            total += count;
        ::close(fd);
    }
    return total;
}

// CLOCK_PROCESS_CPUTIME_ID sums every thread of the process, so work the count hands to other
// threads is included.
double processSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Median, then range, e.g. 3 decimals give "0.412 [0.398..0.455]".
std::string formatted(const Bench::Spread &spread, int decimals)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f..%.*f]", decimals, spread.median, decimals, spread.minimum,
                  decimals, spread.maximum);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when QApplication is built, so this must come first; offscreen
    // lets the chart be drawn and grabbed without a display, and a platform already set is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Directory of the generated days."),
                                  QStringLiteral("dir"), QStringLiteral("history-data"));
    const QCommandLineOption reps(QStringLiteral("reps"), QStringLiteral("Repetitions (default 5)."),
                                  QStringLiteral("n"), QStringLiteral("5"));
    parser.addOptions({data, reps});
    parser.addHelpOption();
    parser.process(application);
    const QString dataDir = QStringLiteral("%1/%2x%3")
                                .arg(QFileInfo(parser.value(data)).absoluteFilePath())
                                .arg(Days)
                                .arg(LinesPerDay);
    // At least one repetition, even for 0 or for text that toInt cannot read.
    const int repetitions = std::max(1, parser.value(reps).toInt());
    try {
        generateIfNeeded(dataDir);
        const qint64 bytes = warm(dataDir);
        std::printf("%d days of %d lines (%.0f MiB), warm page cache, %d repetitions; median [min..max]\n\n",
                    Days, LinesPerDay, double(bytes) / (1 << 20), repetitions);
        std::printf("| history of | lines counted | counted in s | processor time of the count in s | chart "
                    "drawn in ms | "
                    "together in s | within 1 s |\n|---|---|---|---|---|---|---|\n");
        Statistics::TimeChart chart;
        // One chart is reused for every run, always at 1000×300, so each draw covers the same
        // area.
        chart.resize(1000, 300);
        for (const QByteArray &field : {QByteArray("DPT=23"), QByteArray(RouterDay::FixedNeedle)}) {
            std::vector<double> counted, countedCpu, drawn, together;
            qint64 lines = 0;
            for (int rep = 0; rep < repetitions; ++rep) {
                const double start = Bench::monotonicSeconds();
                const double startCpu = processSeconds();
                // The count is timed on its own: afterCount splits the counted time from the drawn
                // time.
                const History::HourlyResult result =
                    History::countLinesPerHour({dataDir, LastDay, Days, field}, [] { return true; });
                const double afterCount = Bench::monotonicSeconds();
                // Processor time covers only the count, taken before the chart is given counts and
                // drawn.
                countedCpu.push_back(processSeconds() - startCpu);
                chart.setCounts(result.counts, QDateTime(result.firstDay, QTime(0, 0)), 60);
                // grab() renders the widget into a pixmap, so the drawing is really done and
                // timed, even offscreen.
                const QPixmap picture = chart.grab();
                const double end = Bench::monotonicSeconds();
                // The null check comes after the end time was taken, so it adds nothing to the
                // drawing figure.
                if (picture.isNull())
                    throw std::runtime_error("the chart was not drawn");
                // Keeps the last repetition's total; every repetition counts the same files.
                lines = result.lines;
                counted.push_back(afterCount - start);
                drawn.push_back((end - afterCount) * 1000);
                together.push_back(end - start);
            }
            // The 1 s target uses the slowest repetition, so every run must count and draw in
            // under a second.
            const Bench::Spread total = Bench::spreadOf(together);
            std::printf("| `%s` | %lld | %s | %s | %s | %s | %s |\n", field.constData(),
                        static_cast<long long>(lines), formatted(Bench::spreadOf(counted), 3).c_str(),
                        formatted(Bench::spreadOf(countedCpu), 3).c_str(),
                        formatted(Bench::spreadOf(drawn), 1).c_str(), formatted(total, 3).c_str(),
                        total.maximum < 1.0 ? "met" : "MISSED");
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "corvane-bench-hourly: %s\n", error.what());
        return 1;
    }
    return 0;
}
