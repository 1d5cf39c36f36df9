#pragma once

#include "feed/protocol/messages.h"
#include "feed/server/feedserver.h"
#include "feed/sockets/feedpath.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// The run's live feed: every composed line with its place in the run's
// numbering, the status strip's state and the alerts, for a window attached
// to this run (the service, usually) or any other reader. A new run starts
// its numbering with the lines already in today's daily file, so a reader
// attached across a restart knows which lines it has. Nothing here waits for
// a reader.
namespace Engine {

struct Alert;
class Core;

class LiveFeed : public QObject
{
    Q_OBJECT

public:
    // Publishes what `core`'s parts report; `core` must outlive the feed.
    explicit LiveFeed(Core *core);
    ~LiveFeed() override;

    // Seeds the back-fill from today's daily file and serves at `location`.
    // Throws Util::Error with the reason when it cannot serve there.
    void start(const Feed::FeedLocation &location, Feed::ServerOptions options);
    bool isServing() const { return m_server != nullptr; }
    // Nothing while not serving.
    Feed::FeedServer *server() const { return m_server.get(); }

    // Lines as they were written to today's daily file, in order.
    void publishLines(const QList<QByteArray> &lines);
    void publishAlert(const Alert &alert);

private:
    QDate today() const;
    void publishStatus();

    Core *m_core;
    std::unique_ptr<Feed::FeedServer> m_server;
    QString m_savingFailure;
};

// An alert as the feed carries it.
Feed::Alert feedAlert(const Alert &alert);

} // namespace Engine
