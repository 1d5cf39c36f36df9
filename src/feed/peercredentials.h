#pragma once

#include <optional>
#include <sys/types.h>
#include <vector>

// Who is at the other end of a Unix socket, as the kernel recorded it when the
// peer connected: its process, user and groups. The feed admits only the
// user it runs as and, where it serves a group of readers, that group's members.
namespace Feed {

struct PeerCredentials
{
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // supplementary groups where the kernel tells them
};

// Nothing when the kernel does not tell.
std::optional<PeerCredentials> peerCredentials(int socket);

// The same user as `owner`, or with `readersGroup`, a member of it (its
// primary group or a supplementary one).
bool isAdmitted(const PeerCredentials &peer, uid_t owner, std::optional<gid_t> readersGroup);

} // namespace Feed
