// A feed server driven through standard input, for clients written in other
// languages (feed_client.py). One command per line, answered with "ok" (or
// "error: <message>") on standard output; a line is written as "x" and its
// bytes in hexadecimal ("x" alone: an empty line):
//   seed x<hex> ...     lines read from the day's file (before listen)
//   listen              serve the feed at the path given as the argument
//   publish x<hex> ...  one batch of lines
//   status              a status with a reason beyond ASCII
//   alert               a port-scan alert
//   clients             answers with the number of readers served
// The day is 5 March 2024. The program ends when its input ends.
#include "common/error.h"
#include "feed/feedserver.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {

const QDate Today(2024, 3, 5);

QList<QByteArray> hexLines(const QList<QByteArray> &words)
{
    QList<QByteArray> lines;
    for (qsizetype i = 1; i < words.size(); ++i)
        lines.append(QByteArray::fromHex(words[i].mid(1)));
    return lines;
}

void answer(const QByteArray &text)
{
    std::fputs(text.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray run(Feed::FeedServer &server, const QString &path, const QByteArray &command)
{
    const QList<QByteArray> words = command.trimmed().split(' ');
    const QByteArray &verb = words.first();
    if (verb == "seed") {
        server.seed(hexLines(words), Today);
    } else if (verb == "listen") {
        server.listen(path);
    } else if (verb == "publish") {
        server.publishLines(hexLines(words), Today);
    } else if (verb == "status") {
        Feed::Status status;
        status.receiving = false;
        status.reason = QStringLiteral("Could not bind socket — port 514 is taken.");
        status.lostToOverload = 3;
        status.ignoredSenders = 12;
        status.forwarding = QStringLiteral("Connected to tcp://logs:514");
        server.publishStatus(status);
    } else if (verb == "alert") {
        server.publishAlert(Feed::Alert{Feed::AlertKind::PortScan,
                                        QStringLiteral("Port scan from 203.0.113.9 (12 ports)"),
                                        QStringLiteral("203.0.113.9"),
                                        12,
                                        {},
                                        {}});
    } else if (verb == "clients") {
        return QByteArray::number(server.clients().size());
    } else {
        return "error: unknown command " + verb;
    }
    return "ok";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: feedserve PATH\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    Feed::ServerOptions options;
    options.program = QStringLiteral("Corvane 1.5");
    Feed::FeedServer server(options);

    QByteArray input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &application, [&] {
        char buffer[65536];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            commands.setEnabled(false);
            application.quit();
            return;
        }
        input.append(buffer, count);
        for (qsizetype end; (end = input.indexOf('\n')) >= 0; input.remove(0, end + 1)) {
            try {
                answer(run(server, path, input.left(end)));
            } catch (const Util::Error &error) {
                answer("error: " + error.message().toUtf8());
            }
        }
    });
    return application.exec();
}
