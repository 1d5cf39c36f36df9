#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/un.h>

// Unix stream socket addresses and connecting to one, shared by the server
// (to see whether another run answers at its path) and the client.
namespace Feed {

// The address of `path`, or nothing when the path does not fit into one.
std::optional<sockaddr_un> socketAddress(const QString &path);

// A non-blocking socket connected to `path`, or -1 with errno set
// (ECONNREFUSED: a socket file nobody listens at; EAGAIN: a server too busy
// to take one more just now).
int connectTo(const QString &path);

} // namespace Feed
