#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <vector>

// Asks the system's resolver for a host's addresses without making anyone
// wait for it. getaddrinfo() cannot be interrupted, and a name server that
// never answers holds it for as long as the resolver's settings say (seconds,
// and again at every retry), so a host name is resolved on a thread of its
// own that is never joined: the forwarding thread waits only for its answer
// and can stop at any moment. What that thread touches (the name and the
// answer) lives in a block it shares with the Resolution; whichever of the two
// lets go last frees it. An address literal needs no name server and is taken
// at once, without a thread.
namespace Forward {

struct SocketAddress
{
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&storage); }
};

class Resolution
{
public:
    // Starts resolving `host` (a name, or an address with a link-local
    // address's interface after '%') for sockets of `socketType` to `port`.
    Resolution(const QByteArray &host, quint16 port, int socketType);
    // Does not wait: a resolver still at work finishes on its own.
    ~Resolution();

    Resolution(const Resolution &) = delete;
    Resolution &operator=(const Resolution &) = delete;

    // Readable (for poll) once the answer is in.
    int readyDescriptor() const;
    bool isDone() const;

    // Once done: the addresses in the resolver's order, or why there are none.
    const std::vector<SocketAddress> &addresses() const;
    std::optional<QString> failure() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace Forward
