/*
 * Chooses where the feed's socket lives. With a usable runtime directory the socket is named
 * "feed" directly inside it and is shared with the group. Otherwise it is named "corvane/feed"
 * under the user's runtime directory. A window's candidates always begin with the fixed service
 * path.
 */
#include "feed/feedpath.h"

#include <QDir>

namespace Feed {

namespace {

const QString SocketName = QStringLiteral("feed");

bool isUsable(const QString &directory)
{
    return !directory.isEmpty() && QDir::isAbsolutePath(directory);
}

QString userFeedPath(const QString &userRuntimeDirectory)
{
    return QDir(userRuntimeDirectory).filePath(QStringLiteral("corvane/") + SocketName);
}

} // namespace

QString serviceFeedPath()
{
    return QStringLiteral("/run/corvane/") + SocketName;
}

std::optional<FeedLocation> defaultFeedLocation(const QString &runtimeDirectory,
                                                const QString &userRuntimeDirectory)
{
    // Only the text before the first colon counts, so "/run/corvane:/run/other" gives
    // "/run/corvane"; an empty variable gives an empty section, which isUsable rejects.
    const QString serviceDirectory = runtimeDirectory.section(QLatin1Char(':'), 0, 0);
    if (isUsable(serviceDirectory))
        return FeedLocation{QDir(serviceDirectory).filePath(SocketName), true};
    if (isUsable(userRuntimeDirectory))
        return FeedLocation{userFeedPath(userRuntimeDirectory), false};
    return std::nullopt;
}

QStringList attachCandidates(const QString &userRuntimeDirectory)
{
    QStringList candidates{serviceFeedPath()};
    if (isUsable(userRuntimeDirectory))
        candidates.append(userFeedPath(userRuntimeDirectory));
    return candidates;
}

} // namespace Feed
