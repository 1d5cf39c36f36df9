#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace Engine {
class Core;
}

// What the window shows on its status strip or in balloons, as lines on
// standard error (the journal, for the service): saving failures and
// recovery, lines lost to overload, datagrams from other senders, forwarding
// trouble and losses, port scans and changes of the public address. A topic
// that can repeat writes at most one line a minute: the first at once, the
// newest of the rest when the minute is over, saying how many it stands for.
namespace App {

// Writes "corvane: <message>" to standard error, the message on one line.
void reportLine(const QString &message);

class StandardErrorReport : public QObject
{
    Q_OBJECT

public:
    using Writer = std::function<void(const QString &message)>;

    // Reports what `engine` has to say through `write`, at most one line per
    // topic every `quietMs`.
    explicit StandardErrorReport(Engine::Core *engine, Writer write = reportLine, int quietMs = 60'000,
                                 QObject *parent = nullptr);

    // The lines held back are written now (at the end of the run).
    void flush();

private:
    struct Topic
    {
        QElapsedTimer lastWritten;
        QString held;
        int heldCount = 0;
    };

    void report(const QString &topic, const QString &message);
    void flushDue();
    void watchSenders();

    Engine::Core *m_engine;
    Writer m_write;
    int m_quietMs;
    QHash<QString, Topic> m_topics;
    QTimer m_flushTimer;
    // What the last report said of the totals and the state, so a repeat is not reported.
    quint64 m_ignoredReported = 0;
    QString m_forwardingState;
    quint64 m_forwardLossReported = 0;
};

} // namespace App
