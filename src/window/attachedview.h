#pragma once

#include "feed/protocol/messages.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>

namespace Engine {
class Core;
}
namespace Feed {
class FeedClient;
}

// The window attached to another run (the service, usually) instead of
// receiving itself: that run's lines fill the list (its back-fill first,
// then each line as it arrives) and are counted for the statistics window,
// its status fills the status strip, its alerts become balloons. When the
// run goes away the strip says so, and when it returns the view goes on
// from where it was, telling how many lines it missed meanwhile.
namespace Window {

class StatusStrip;

class AttachedView : public QObject
{
    Q_OBJECT

public:
    // Shows the feed at `path` through `engine` (its list, statistics and
    // balloons) and `strip`; both must outlive the view.
    AttachedView(const QString &path, Engine::Core *engine, StatusStrip *strip,
                 std::chrono::milliseconds retryInterval = std::chrono::seconds(3),
                 QObject *parent = nullptr);
    ~AttachedView() override;

    // Connects now, and again whenever the run is away.
    void start();
    bool isAttached() const;

    // "Corvane version 1.5 - the service's lines (/run/corvane/feed)"
    static QString windowTitle(const QString &path);

Q_SIGNALS:
    // The run told its program directory: its daily files are the ones to open.
    void runDirectoryKnown(const QString &programDir);

private:
    void attached(const Feed::Hello &hello, qint64 missed);
    void detached(const QString &reason);
    void showStatus(const Feed::Status &status);
    void raiseAlert(const Feed::Alert &alert);

    Engine::Core *m_engine;
    StatusStrip *m_strip;
    Feed::FeedClient *m_client;
    bool m_wasAttached = false;
    qint64 m_skipped = 0;
};

} // namespace Window
