#pragma once

#include <chrono>

// The bounds the stream listener keeps whatever its clients do. Tests shorten the times.
namespace Streams {

struct StreamLimits
{
    static constexpr int DefaultMaxConnections = 256;

    // Open connections, TLS handshakes included; one more is closed at once.
    int maxConnections = DefaultMaxConnections;
    // A connection that sends nothing for this long is closed.
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(10);
    // A TLS handshake not done this long after the connection came is given up.
    std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(10);
};

} // namespace Streams
