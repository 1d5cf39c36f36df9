#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Where the live feed's socket lies. The system service gets a runtime
// directory from systemd (RuntimeDirectory=corvane, so /run/corvane) and
// shares its feed with the members of its group; any other run serves its
// user alone, under $XDG_RUNTIME_DIR. A window looks for the service's feed
// first, then for the one of its user's own run.
namespace Feed {

// The system service's feed.
QString serviceFeedPath();

struct FeedLocation
{
    QString path;
    // The service's case: mode 0660, and members of the socket's group are
    // admitted beside its user.
    bool sharedWithGroup = false;
};

// Where this run serves its feed, from $RUNTIME_DIRECTORY (`runtimeDirectory`;
// systemd separates several with colons, the first is taken) or else
// $XDG_RUNTIME_DIR (`userRuntimeDirectory`). Nothing when neither is an
// absolute path.
std::optional<FeedLocation> defaultFeedLocation(const QString &runtimeDirectory,
                                                const QString &userRuntimeDirectory);

// The feeds a window tries, in this order: the service's, then the user's own.
QStringList attachCandidates(const QString &userRuntimeDirectory);

} // namespace Feed
