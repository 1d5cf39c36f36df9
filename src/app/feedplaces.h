#pragma once

#include "app/commandline.h"
#include "feed/sockets/feedpath.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Where this run serves its live feed, and which feed a window shows instead
// of receiving itself: from the command line and the runtime directories the
// session or systemd provide.
namespace App {

struct RuntimeDirectories
{
    QString service; // $RUNTIME_DIRECTORY: systemd's, for the service
    QString user;    // $XDG_RUNTIME_DIR: the user's session's

    static RuntimeDirectories fromEnvironment();
};

// Nothing with "--feed none" or when there is no runtime directory; the path
// of --feed; else the default place. A run that systemd gave a runtime
// directory is the service: its feed is shared with its group.
std::optional<Feed::FeedLocation> servedFeed(const QString &feedOption,
                                             const RuntimeDirectories &directories);

// Whether another program holds UDP `port` (on IPv4, where Corvane always listens).
bool udpPortHeld(quint16 port);

// The feed a window shows instead of receiving. With --attach: the path it
// names, else the first of the usual places (the service's, the user's) where
// a feed answers, else the service's, to wait for. Without: only when
// `portHeld()` and a feed answers at one of the usual places. Nothing: the
// window receives itself.
std::optional<QString> feedToAttach(const CommandLine &commandLine, const RuntimeDirectories &directories,
                                    const std::function<bool()> &portHeld,
                                    std::chrono::milliseconds probeTimeout = std::chrono::seconds(2));

} // namespace App
