// corvane-bench-listmodel: the log list (Viewer::LogListView with its model and
// delegate) at 10 k, 100 k and 1,000,000 lines, offscreen. Measures appending
// a line with the view shown (per-line cost must not grow with the count),
// memory per line beyond the text, painting one viewport, "Clear all",
// "Clear Selected" with every other line selected, and the line at a given
// row, filtering the whole list through the find bar's matcher, and painting a
// viewport with colours and highlights. After the Google Benchmark table it
// prints the targets, met or missed.
#include "matching/linematcher.h"
#include "sender.h"
#include "viewer/loglistmodel.h"
#include "viewer/loglistview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QItemSelection>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The list as the window has it: shown, with the 1500-pixel extent that
// every new line sets.
class MeasuredView : public Viewer::LogListView
{
public:
    using QAbstractItemView::executeDelayedItemsLayout; // lay out now, as the event loop would
};

constexpr int HorizontalExtent = 1500;
const QSize SmallViewport(481, 149); // the list at the window's design size
const QSize LargeViewport(1280, 960);

// Log lines as the handler composes them, about 270 bytes.
QByteArray logLine(std::uint64_t sequence)
{
    return QByteArrayLiteral("Thu 12.10.2023 14:05:09 : 192.168.1.1 >>Kernel.Warning<<") +
           QByteArray::fromStdString(Bench::routerLine(sequence));
}

double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.empty()      ? 0
           : values.size() % 2 ? values[middle]
                               : (values[middle - 1] + values[middle]) / 2;
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::unique_ptr<MeasuredView> filledView(int lines, QSize viewport = SmallViewport,
                                         std::size_t *textBytes = nullptr)
{
    auto view = std::make_unique<MeasuredView>();
    view->resize(viewport);
    view->setHorizontalExtent(HorizontalExtent);
    view->show();
    std::size_t bytes = 0;
    for (int row = 0; row < lines; ++row) {
        const QByteArray line = logLine(std::uint64_t(row));
        bytes += std::size_t(line.size());
        view->appendLine(line);
    }
    view->executeDelayedItemsLayout();
    QCoreApplication::processEvents();
    if (textBytes)
        *textBytes = bytes;
    return view;
}

// The figure each benchmark measured last, for the targets after the table.
std::map<std::string, double> measured;

void record(const benchmark::State &state, const std::string &what, double value)
{
    measured[what + "/" + std::to_string(state.range(0))] = value;
}

// Appending as the handler does it while a burst comes in: a hand-over batch
// of `batch` lines, then one turn of the event loop (the view lays itself out).
void appendShown(benchmark::State &state, int batch, const char *name)
{
    const int lines = int(state.range(0));
    auto view = filledView(lines);
    std::vector<QByteArray> texts;
    for (int i = 0; i < batch; ++i)
        texts.push_back(logLine(std::uint64_t(lines + i)));
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuSeconds();
    for (auto _ : state) {
        for (const QByteArray &text : texts) {
            view->appendLine(text);
            view->setHorizontalExtent(HorizontalExtent);
        }
        QCoreApplication::processEvents();
    }
    const double lineCount = double(state.iterations()) * batch;
    const double cpuMicroseconds = (threadCpuSeconds() - cpuStart) * 1e6 / lineCount;
    state.SetItemsProcessed(std::int64_t(lineCount));
    state.counters["us_per_line"] = double(timer.nsecsElapsed()) * 1e-3 / lineCount;
    state.counters["cpu_us_per_line"] = cpuMicroseconds;
    // CPU time, not wall time: on a shared machine the wall clock also counts
    // the time other programs ran.
    record(state, name, cpuMicroseconds);
}

void BM_AppendLine_OneByOne(benchmark::State &state)
{
    appendShown(state, 1, "append-1");
}

void BM_AppendLine_Batch64(benchmark::State &state)
{
    appendShown(state, 64, "append-64");
}

// One line, then the view's layout alone (no painting): what the view adds
// to every hand-over besides the repaint.
void BM_AppendLine_LayoutOnly(benchmark::State &state)
{
    auto view = filledView(int(state.range(0)));
    const QByteArray text = logLine(0);
    for (auto _ : state) {
        view->appendLine(text);
        QCoreApplication::sendPostedEvents(view.get(), QEvent::MetaCall);
        view->executeDelayedItemsLayout();
    }
    state.SetItemsProcessed(state.iterations());
}

// The model alone: no view, no layout.
void BM_AppendLine_ModelOnly(benchmark::State &state)
{
    Viewer::LogListModel model;
    for (int row = 0; row < state.range(0); ++row)
        model.appendLine(logLine(std::uint64_t(row)));
    const QByteArray text = logLine(0);
    for (auto _ : state)
        model.appendLine(text);
    state.SetItemsProcessed(state.iterations());
}

void BM_MemoryPerLine(benchmark::State &state)
{
    const int lines = int(state.range(0));
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        std::size_t textBytes = 0;
        auto view = filledView(lines, SmallViewport, &textBytes);
        const std::size_t after = heapInUse();
        const double overhead = (double(after) - double(before) - double(textBytes)) / lines;
        state.counters["text_B_per_line"] = double(textBytes) / lines;
        state.counters["overhead_B_per_line"] = overhead;
        record(state, "memory", overhead);
    }
}

// Paints the viewport into an image once per iteration and records the median.
void measurePaint(benchmark::State &state, Viewer::LogListView &view, const char *name)
{
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&image);
        view.viewport()->render(&painter);
        painter.end();
        times.push_back(double(timer.nsecsElapsed()) * 1e-9);
        state.SetIterationTime(times.back());
    }
    record(state, name, median(times) * 1e3);
    state.counters["median_ms"] = median(times) * 1e3;
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end()) * 1e3;
}

void paintViewport(benchmark::State &state, QSize viewportSize, const char *name)
{
    auto view = filledView(int(state.range(0)), viewportSize);
    QScrollBar *scroll = view->verticalScrollBar();
    scroll->setValue(scroll->maximum() / 2);
    view->selectionModel()->setCurrentIndex(view->logModel()->index(int(state.range(0)) / 2),
                                            QItemSelectionModel::Select);
    QCoreApplication::processEvents();
    measurePaint(state, *view, name);
}

// With the colours on (the default) and a filter whose matches are
// highlighted on every row: the most a viewport costs to paint.
void BM_PaintViewport_ColoursHighlights_1280x960(benchmark::State &state)
{
    auto view = filledView(int(state.range(0)), LargeViewport);
    view->setLineFilter(Matching::LineMatcher(QStringLiteral("SRC="), false, false), false);
    view->executeDelayedItemsLayout();
    QScrollBar *scroll = view->verticalScrollBar();
    scroll->setValue(scroll->maximum() / 2);
    QCoreApplication::processEvents();
    measurePaint(state, *view, "paint-highlights");
}

// Typing in the find bar: every line tested once, the view reset and laid out.
void filterList(benchmark::State &state, const Matching::LineMatcher &matcher, bool hideMatching,
                const char *name)
{
    auto view = filledView(int(state.range(0)));
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        view->setLineFilter(matcher, hideMatching);
        view->executeDelayedItemsLayout();
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) * 1e-9);
        state.SetIterationTime(times.back());
        view->setLineFilter(Matching::LineMatcher(), false);
        QCoreApplication::processEvents();
    }
    state.counters["shown"] = view->shownCount();
    record(state, name, median(times) * 1e3);
    state.counters["median_ms"] = median(times) * 1e3;
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end()) * 1e3;
}

void BM_Filter_Text(benchmark::State &state)
{
    filterList(state, Matching::LineMatcher(QStringLiteral("DPT=443"), false, true), false, "filter-text");
}

void BM_Filter_TextAnyCase(benchmark::State &state)
{
    filterList(state, Matching::LineMatcher(QStringLiteral("dpt=443"), false, false), false,
               "filter-text-any-case");
}

void BM_Filter_HideMatching(benchmark::State &state)
{
    filterList(state, Matching::LineMatcher(QStringLiteral("DPT=1"), false, true), true, "filter-hide");
}

void BM_Filter_RegularExpression(benchmark::State &state)
{
    filterList(state, Matching::LineMatcher(QStringLiteral("DPT=(22|443)\\b"), true, false), false,
               "filter-regex");
}

void BM_PaintViewport_481x149(benchmark::State &state)
{
    paintViewport(state, SmallViewport, "paint-small");
}

void BM_PaintViewport_1280x960(benchmark::State &state)
{
    paintViewport(state, LargeViewport, "paint-large");
}

// Times `operation` on a freshly filled list per iteration, up to the moment
// the view is laid out and painted again; `prepare` runs untimed before it.
template <typename Prepare, typename Operation>
void timeOnFreshList(benchmark::State &state, const char *name, Prepare prepare, Operation operation)
{
    std::vector<double> times;
    for (auto _ : state) {
        auto view = filledView(int(state.range(0)));
        prepare(*view);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        operation(*view);
        view->executeDelayedItemsLayout();
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) * 1e-9);
        state.SetIterationTime(times.back());
    }
    record(state, name, median(times) * 1e3);
    state.counters["median_ms"] = median(times) * 1e3;
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end()) * 1e3;
}

void BM_ClearAll(benchmark::State &state)
{
    timeOnFreshList(
        state, "clear-all", [](MeasuredView &) {}, [](MeasuredView &view) { view.clearAll(); });
}

void selectEveryOtherLine(MeasuredView &view)
{
    QItemSelection selection;
    const int lines = view.lineCount();
    Viewer::LogListModel *model = view.logModel();
    for (int row = 0; row < lines; row += 2)
        selection.append(QItemSelectionRange(model->index(row)));
    view.selectionModel()->select(selection, QItemSelectionModel::Select);
    view.selectionModel()->setCurrentIndex(model->index(lines / 2), QItemSelectionModel::NoUpdate);
}

void BM_ClearSelected_EveryOther(benchmark::State &state)
{
    timeOnFreshList(state, "clear-selected", selectEveryOtherLine,
                    [](MeasuredView &view) { view.clearSelectedLines(); });
}

// The focused line's text, as every look-up command reads it.
void BM_LineAtRow(benchmark::State &state)
{
    auto view = filledView(int(state.range(0)));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> rows(0, int(state.range(0)) - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(view->lineAt(rows(random)));
    state.SetItemsProcessed(state.iterations());
}

// The shown text of a row, as the delegate asks for it.
void BM_DisplayTextAtRow(benchmark::State &state)
{
    auto view = filledView(int(state.range(0)));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> rows(0, int(state.range(0)) - 1);
    Viewer::LogListModel *model = view->logModel();
    for (auto _ : state)
        benchmark::DoNotOptimize(model->data(model->index(rows(random)), Qt::DisplayRole));
    state.SetItemsProcessed(state.iterations());
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_AppendLine_ModelOnly)->Apply(sizes);
BENCHMARK(BM_AppendLine_LayoutOnly)->Apply(sizes);
BENCHMARK(BM_AppendLine_OneByOne)->Apply(sizes);
BENCHMARK(BM_AppendLine_Batch64)->Apply(sizes);
BENCHMARK(BM_MemoryPerLine)->Apply(sizes)->Iterations(1);
BENCHMARK(BM_PaintViewport_481x149)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_PaintViewport_1280x960)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_PaintViewport_ColoursHighlights_1280x960)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_Filter_Text)->Apply(sizes)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Filter_TextAnyCase)->Apply(sizes)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Filter_HideMatching)->Apply(sizes)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Filter_RegularExpression)->Apply(sizes)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ClearAll)->Apply(sizes)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ClearSelected_EveryOther)->Apply(sizes)->UseManualTime()->Iterations(3);
BENCHMARK(BM_LineAtRow)->Apply(sizes);
BENCHMARK(BM_DisplayTextAtRow)->Apply(sizes);

void printVerdict(const std::string &what, const std::string &key, double target, const char *unit)
{
    const auto found = measured.find(key);
    if (found == measured.end()) {
        std::printf("  %-58s %10s   (target <= %g %s)  not measured\n", what.c_str(), "-", target, unit);
        return;
    }
    std::printf("  %-58s %10.2f %s (target <= %g %s)  %s\n", what.c_str(), found->second, unit, target, unit,
                found->second <= target ? "met" : "MISSED");
}

void printTargets()
{
    std::printf("\nTargets (times: median of the iterations):\n");
    printVerdict("memory beyond the text per line at 1,000,000 lines", "memory/1000000", 64, "B");
    for (const char *lines : {"10000", "100000", "1000000"})
        printVerdict(std::string("paint one 1280x960 viewport at ") + lines + " lines",
                     std::string("paint-large/") + lines, 5, "ms");
    printVerdict("paint 1280x960 with colours and highlights at 1,000,000 lines", "paint-highlights/1000000",
                 5, "ms");
    printVerdict("filter 1,000,000 lines, text", "filter-text/1000000", 300, "ms");
    printVerdict("filter 1,000,000 lines, text in any case", "filter-text-any-case/1000000", 300, "ms");
    printVerdict("filter 1,000,000 lines, hide matching", "filter-hide/1000000", 300, "ms");
    printVerdict("filter 1,000,000 lines, regular expression", "filter-regex/1000000", 300, "ms");
    printVerdict("\"Clear all\" at 1,000,000 lines", "clear-all/1000000", 50, "ms");
    printVerdict("\"Clear Selected\", 500,000 alternating of 1,000,000", "clear-selected/1000000", 200, "ms");
    for (const char *batch : {"append-1", "append-64"}) {
        const auto small = measured.find(std::string(batch) + "/10000");
        const auto large = measured.find(std::string(batch) + "/1000000");
        if (small == measured.end() || large == measured.end())
            continue;
        // Equal within the noise of a shared machine: half again is growth.
        const double growth = large->second / small->second;
        std::printf("  %-58s %10.2f x  (target <= 1.5 x)  %s\n",
                    (std::string("CPU per line, ") + batch + ", at 1,000,000 / at 10,000 lines").c_str(),
                    growth, growth <= 1.5 ? "met" : "MISSED");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTargets();
    return 0;
}
