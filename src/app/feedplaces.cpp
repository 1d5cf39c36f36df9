#include "app/feedplaces.h"

#include "feed/client/feedclient.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace App {

RuntimeDirectories RuntimeDirectories::fromEnvironment()
{
    return {qEnvironmentVariable("RUNTIME_DIRECTORY"), qEnvironmentVariable("XDG_RUNTIME_DIR")};
}

std::optional<Feed::FeedLocation> servedFeed(const QString &feedOption, const RuntimeDirectories &directories)
{
    if (feedOption == FeedOff)
        return std::nullopt;
    if (!feedOption.isEmpty())
        return Feed::FeedLocation{feedOption, !directories.service.isEmpty()};
    return Feed::defaultFeedLocation(directories.service, directories.user);
}

bool udpPortHeld(quint16 port)
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool held = ::bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 &&
                      errno == EADDRINUSE;
    ::close(probe);
    return held;
}

std::optional<QString> feedToAttach(const CommandLine &commandLine, const RuntimeDirectories &directories,
                                    const std::function<bool()> &portHeld,
                                    std::chrono::milliseconds probeTimeout)
{
    if (commandLine.attach && !commandLine.attachPath.isEmpty())
        return commandLine.attachPath;
    if (!commandLine.attach && !portHeld())
        return std::nullopt;
    const QStringList candidates = Feed::attachCandidates(directories.user);
    for (const QString &candidate : candidates) {
        if (Feed::probeFeed(candidate, probeTimeout))
            return candidate;
    }
    if (commandLine.attach)
        return candidates.constFirst();
    return std::nullopt;
}

} // namespace App
