#pragma once

#include "linecount.h"
#include "process.h"

#include <cstdint>
#include <memory>
#include <string>

// The three receivers the reception benchmark compares, each started as a
// process of its own in a fresh directory, listening on loopback and writing
// one line per datagram to a file there:
//  - Corvane: the built program copied into the directory (its program
//    directory), "Save syslog" ticked through config.cfg, UDP port 514;
//  - rsyslog: rsyslogd in the foreground with its own configuration (imudp,
//    omfile), pid file and work directory;
//  - the floor: corvane-bench-floor (recvfrom, then open/append/close).
// The receive buffer comes in three settings:
//  - Large: net.core.rmem_max of 4 MiB, and every receiver asks for 4 MiB
//    (Corvane by itself, rsyslog's rcvbufSize, the floor's --rcvbuf);
//  - StockOwn: the kernel's default limit (rmem_max 212,992), each receiver
//    asking for what it asks for on a user's machine: Corvane its 4 MiB (which
//    the limit caps), rsyslog and the floor nothing;
//  - StockSame: the same limit, and every receiver keeps the system default
//    (Corvane runs with a preloaded shim that ignores its SO_RCVBUF request).
namespace Bench {

enum class ReceiverKind
{
    Floor,
    Corvane,
    Rsyslog
};
enum class BufferChoice
{
    Large,
    StockOwn,
    StockSame
};

constexpr int LargeBufferBytes = 4 * 1024 * 1024;
// net.core.rmem_max and rmem_default as the kernel sets them.
constexpr long StockBufferLimit = 212992;

// The rmem_max a setting runs with.
long bufferLimitFor(BufferChoice choice);

const char *receiverName(ReceiverKind kind);
const char *bufferName(BufferChoice choice);

struct ToolPaths
{
    std::string corvane;
    std::string floor;
    std::string shim;
    std::string rsyslogd;
};

// What the kernel reports for the receiver's IPv4 sockets on its port (ss -m;
// Corvane may share the port among a group): how many there are, the
// effective receive buffer of each (the kernel doubles a request) and the
// datagrams dropped because a buffer was full, over all of them. -1 when
// unknown.
struct SocketMemory
{
    long sockets = 0;
    long receiveBuffer = -1;
    long drops = -1;
};

std::uint16_t receiverPort(ReceiverKind kind);

class RunningReceiver
{
public:
    // Prepares `directory` (which must exist and be empty) and starts the receiver.
    RunningReceiver(ReceiverKind kind, BufferChoice buffer, const ToolPaths &tools,
                    const std::string &directory);

    std::uint16_t port() const { return receiverPort(m_kind); }
    std::uint64_t lines() { return m_lines->count(); }
    bool running() { return m_process->running(); }
    SocketMemory socketMemory() const;
    const std::string &outputPath() const { return m_outputPath; }

    // Orderly stop (SIGTERM); returns the exit code as ChildProcess::stop does.
    int stop();

private:
    ReceiverKind m_kind;
    std::string m_outputPath;
    std::unique_ptr<LineCounter> m_lines;
    std::unique_ptr<ChildProcess> m_process;
};

} // namespace Bench
