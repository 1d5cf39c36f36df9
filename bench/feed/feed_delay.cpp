// corvane-bench-feed-delay: how long a line takes from the router to the list
// of a window attached to a running Corvane. Corvane runs without a window in
// a process of its own, as the service does (the built program, serving its
// feed in a temporary directory); this process is the window: the main form
// attached to that feed, on the offscreen platform. A sender thread sends
// numbered router lines at a steady rate; a line's delay runs from its send
// to the moment the window's list has it. Prints the median, the 95th
// percentile and the longest delay, and how many lines never arrived.
//
//   corvane-bench-feed-delay [--rate 1000] [--seconds 20] [--corvane PATH]
#include "viewer/loglistview.h"
#include "window/Unit1.h"
#include "window/attachedview.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Corvane receives on UDP port 514: run this apart from the end-to-end tests.
constexpr quint16 ServicePort = 514;

struct Options
{
    int rate = 1000;
    int seconds = 20;
    QString corvane = QStringLiteral(CORVANE_BENCH_PROGRAM);
};

Options parse(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--rate"))
            options.rate = arguments[i + 1].toInt();
        else if (arguments[i] == QLatin1String("--seconds"))
            options.seconds = arguments[i + 1].toInt();
        else if (arguments[i] == QLatin1String("--corvane"))
            options.corvane = arguments[i + 1];
    }
    return options;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Sends `count` numbered packet-filter lines at `rate` a second, stamping each one's send time.
void sendLines(int count, int rate, std::vector<Clock::time_point> &sent)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ServicePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(i) * 1'000'000 / rate));
        const QByteArray line =
            "<4>Oct 12 14:05:09 kernel: DROP IN=ppp0 OUT= SRC=203.0.113.7 DST=198.51.100.2 "
            "LEN=60 PROTO=TCP SPT=51234 DPT=22 seq=" +
            QByteArray::number(i) + " ";
        sent[size_t(i)] = Clock::now();
        ::sendto(socket, line.constData(), size_t(line.size()), 0,
                 reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }
    ::close(socket);
}

// The number after "seq=" in a composed line, or -1.
int sequenceOf(const QByteArray &line)
{
    const qsizetype at = line.lastIndexOf("seq=");
    if (at < 0)
        return -1;
    bool ok = false;
    const int number = line.mid(at + 4).trimmed().toInt(&ok);
    return ok ? number : -1;
}

double millis(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const Options options = parse(application.arguments());
    QTemporaryDir service;
    QTemporaryDir window;
    const QString feed = service.filePath(QStringLiteral("feed"));
    if (!writeFile(service.filePath(QStringLiteral("config.cfg")),
                   "514\r\ntrue\r\nfalse\r\n\r\n\r\nfalse\r\n")) {
        std::fprintf(stderr, "cannot write config.cfg\n");
        return 1;
    }
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(options.corvane, {QStringLiteral("--no-window"), QStringLiteral("--dir"), service.path(),
                                QStringLiteral("--feed"), feed});
    if (!QTest::qWaitFor([&] { return QFile::exists(feed); }, 20'000)) {
        std::fprintf(stderr, "the run without a window serves no feed at %s\n", qPrintable(feed));
        return 1;
    }

    Engine::Environment environment;
    environment.programDir = window.path();
    Window::TForm1 form(environment);
    form.attachTo(feed);
    form.show();
    auto *list = form.findChild<Viewer::LogListView *>(QStringLiteral("ListBox1"));
    if (!QTest::qWaitFor([&] { return form.attachedView()->isAttached(); }, 20'000)) {
        std::fprintf(stderr, "the window did not attach\n");
        return 1;
    }

    const int count = options.rate * options.seconds;
    std::vector<Clock::time_point> sent(static_cast<size_t>(count));
    std::vector<Clock::time_point> shown(static_cast<size_t>(count));
    std::vector<bool> arrived(static_cast<size_t>(count), false);
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &form,
                     [&](const QModelIndex &, int first, int last) {
                         const Clock::time_point now = Clock::now();
                         for (int row = first; row <= last; ++row) {
                             const int seq = sequenceOf(list->lineAt(row));
                             if (seq >= 0 && seq < count && !arrived[size_t(seq)]) {
                                 arrived[size_t(seq)] = true;
                                 shown[size_t(seq)] = now;
                             }
                         }
                     });
    std::thread sender([&] { sendLines(count, options.rate, sent); });
    const bool allArrived =
        QTest::qWaitFor([&] { return std::all_of(arrived.begin(), arrived.end(), [](bool a) { return a; }); },
                        (options.seconds + 10) * 1000);
    sender.join();
    if (!allArrived)
        std::fprintf(stderr, "not every line arrived within %d s (the list has %d)\n", options.seconds + 10,
                     list->lineCount());

    std::vector<double> delays;
    for (int i = 0; i < count; ++i) {
        if (arrived[size_t(i)])
            delays.push_back(millis(shown[size_t(i)] - sent[size_t(i)]));
    }
    run.terminate();
    run.waitForFinished(5000);
    if (delays.empty()) {
        std::fprintf(stderr, "no line reached the window\n");
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    std::printf(
        "%d lines at %d/s: median %.1f ms, 95th percentile %.1f ms, longest %.1f ms, %zu never arrived\n",
        count, options.rate, delays[delays.size() / 2], delays[delays.size() * 95 / 100], delays.back(),
        size_t(count) - delays.size());
    return 0;
}
