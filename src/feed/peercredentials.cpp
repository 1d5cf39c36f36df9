/*
 * Reads the peer's pid, uid and primary group with SO_PEERCRED and its supplementary groups with
 * SO_PEERGROUPS, then decides admission. The owning user is always admitted, and members of the
 * readers group are admitted when one is given.
 */
#include "feed/peercredentials.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace Feed {

namespace {

// Supplementary groups came with Linux 4.13 (SO_PEERGROUPS); without them
// only the primary group counts.
std::vector<gid_t> peerGroups(int socket)
{
#ifdef SO_PEERGROUPS
    std::vector<gid_t> groups(16);
    for (;;) {
        socklen_t length = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            return groups;
        }
        // The kernel says how much room it needs.
        if (errno != ERANGE || length <= groups.size() * sizeof(gid_t))
            return {};
        groups.resize(length / sizeof(gid_t));
    }
#else
    (void)socket;
    return {};
#endif
}

} // namespace

std::optional<PeerCredentials> peerCredentials(int socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // A short length means the structure was not filled, so the peer counts as unknown.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid, peerGroups(socket)};
}

bool isAdmitted(const PeerCredentials &peer, uid_t owner, std::optional<gid_t> readersGroup)
{
    if (peer.uid == owner)
        return true;
    if (!readersGroup)
        return false;
    return peer.gid == *readersGroup ||
           std::find(peer.groups.begin(), peer.groups.end(), *readersGroup) != peer.groups.end();
}

} // namespace Feed
