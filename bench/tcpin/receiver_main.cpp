// Corvane's reception with syslog over TCP, without the window: the stream
// listener feeding the syslog listener, whose lines go to the daily log file
// as "Save syslog" has them go (Syslog::Reception), in a program directory of
// the benchmark's choice. The engine starts the same parts from corvane.ini.
//   corvane-bench-tcpin-receiver --dir DIR --port PORT [--certificate PEM --key PEM]
// With a certificate and key it listens for TLS instead. It says on standard
// error how long listening took to set up, and runs until it is killed.
#include "common/localclock.h"
#include "common/regionaltime.h"
#include "options.h"
#include "streams/streamlistener.h"
#include "syslog/listening/listener.h"
#include "syslog/listening/reception.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const Bench::Options options(argc, argv, {"dir", "port", "certificate", "key"});
    const QString directory = QString::fromStdString(options.text("dir", "."));
    QDir(directory).mkpath(QStringLiteral("logfiles"));
    Util::adoptUserTimeLocale();
    Util::LocalClock clock;
    // The syslog listener's own port is never bound: only the streams feed it.
    Syslog::Reception reception(
        0, directory, [&clock] { return clock.now(); }, Util::systemRegionalFormats());
    reception.setSaving(true);
    Streams::StreamListener streams(*reception.listener());
    Streams::ListenSettings settings;
    const quint16 port = quint16(options.number("port", 10516));
    settings.certificateFile = QString::fromStdString(options.text("certificate", ""));
    settings.keyFile = QString::fromStdString(options.text("key", ""));
    (settings.certificateFile.isEmpty() ? settings.tcpPort : settings.tlsPort) = port;
    QElapsedTimer setUp;
    setUp.start();
    streams.listen(settings);
    std::fprintf(stderr, "listening on %s port %u, set up in %.2f ms\n", settings.tlsPort ? "TLS" : "TCP",
                 unsigned(port), double(setUp.nsecsElapsed()) / 1e6);
    return application.exec();
}
