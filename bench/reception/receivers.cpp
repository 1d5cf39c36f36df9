#include "receivers.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace Bench {

namespace {

constexpr std::uint16_t CorvanePort = 514; // fixed in the program
constexpr std::uint16_t RsyslogPort = 10514;
constexpr std::uint16_t FloorPort = 10515;
constexpr double StopGraceSeconds = 20;

void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

std::unique_ptr<ChildProcess> startCorvane(BufferChoice buffer, const ToolPaths &tools,
                                           const std::string &directory, const std::string &output)
{
    const std::string program = directory + "/corvane";
    std::filesystem::copy_file(tools.corvane, program);
    // Port, Save syslog ticked, no hints, no check site, no interval, no IP check.
    writeFile(directory + "/config.cfg", "514\r\ntrue\r\nfalse\r\n\r\n\r\nfalse\r\n");
    std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen"};
    if (buffer == BufferChoice::StockSame)
        environment.push_back("LD_PRELOAD=" + tools.shim);
    return std::make_unique<ChildProcess>(std::vector<std::string>{program}, environment, output);
}

std::unique_ptr<ChildProcess> startRsyslog(BufferChoice buffer, const ToolPaths &tools,
                                           const std::string &directory, const std::string &output)
{
    std::filesystem::create_directory(directory + "/work");
    const std::string bufferParameter =
        buffer == BufferChoice::Large ? " rcvbufSize=\"" + std::to_string(LargeBufferBytes) + "\"" : "";
    // Only the benchmark's input reaches the file: rsyslogd's own messages go
    // to the default ruleset, which has no action.
    writeFile(directory + "/rsyslog.conf", "global(workDirectory=\"" + directory +
                                               "/work\")\n"
                                               "module(load=\"imudp\")\n"
                                               "ruleset(name=\"bench\") {\n"
                                               "  action(type=\"omfile\" file=\"" +
                                               directory +
                                               "/received.log\")\n"
                                               "}\n"
                                               "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" +
                                               std::to_string(RsyslogPort) + "\" ruleset=\"bench\"" +
                                               bufferParameter + ")\n");
    return std::make_unique<ChildProcess>(std::vector<std::string>{tools.rsyslogd, "-n", "-f",
                                                                   directory + "/rsyslog.conf", "-i",
                                                                   directory + "/rsyslogd.pid"},
                                          std::vector<std::string>{}, output);
}

std::unique_ptr<ChildProcess> startFloor(BufferChoice buffer, const ToolPaths &tools,
                                         const std::string &directory, const std::string &output)
{
    std::vector<std::string> command = {tools.floor, "--port", std::to_string(FloorPort), "--file",
                                        directory + "/received.log"};
    if (buffer == BufferChoice::Large) {
        command.push_back("--rcvbuf");
        command.push_back(std::to_string(LargeBufferBytes));
    }
    return std::make_unique<ChildProcess>(command, std::vector<std::string>{}, output);
}

} // namespace

const char *receiverName(ReceiverKind kind)
{
    switch (kind) {
    case ReceiverKind::Floor:
        return "floor";
    case ReceiverKind::Corvane:
        return "corvane";
    case ReceiverKind::Rsyslog:
        return "rsyslog";
    }
    return "?";
}

const char *bufferName(BufferChoice choice)
{
    switch (choice) {
    case BufferChoice::Large:
        return "4 MiB";
    case BufferChoice::StockOwn:
        return "stock, own";
    case BufferChoice::StockSame:
        return "stock, same";
    }
    return "?";
}

long bufferLimitFor(BufferChoice choice)
{
    return choice == BufferChoice::Large ? LargeBufferBytes : StockBufferLimit;
}

std::uint16_t receiverPort(ReceiverKind kind)
{
    switch (kind) {
    case ReceiverKind::Floor:
        return FloorPort;
    case ReceiverKind::Corvane:
        return CorvanePort;
    case ReceiverKind::Rsyslog:
        return RsyslogPort;
    }
    return 0;
}

RunningReceiver::RunningReceiver(ReceiverKind kind, BufferChoice buffer, const ToolPaths &tools,
                                 const std::string &directory)
    : m_kind(kind), m_outputPath(directory + ".out")
{
    switch (kind) {
    case ReceiverKind::Corvane:
        m_process = startCorvane(buffer, tools, directory, m_outputPath);
        m_lines = std::make_unique<LineCounter>(directory + "/logfiles", "syslog_");
        break;
    case ReceiverKind::Rsyslog:
        m_process = startRsyslog(buffer, tools, directory, m_outputPath);
        m_lines = std::make_unique<LineCounter>(directory, "received.log");
        break;
    case ReceiverKind::Floor:
        m_process = startFloor(buffer, tools, directory, m_outputPath);
        m_lines = std::make_unique<LineCounter>(directory, "received.log");
        break;
    }
}

SocketMemory RunningReceiver::socketMemory() const
{
    SocketMemory memory;
    const std::string command = "ss -4uamnH 'sport = :" + std::to_string(port()) + "' 2>/dev/null";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return memory;
    std::string text;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe))
        text += chunk;
    ::pclose(pipe);
    // IPv4 only: the datagrams arrive on Corvane's IPv4 sockets, not on its IPv6 ones.
    const std::regex socketLine("rb([0-9]+).*?,d([0-9]+)\\)");
    for (auto line = std::sregex_iterator(text.begin(), text.end(), socketLine);
         line != std::sregex_iterator(); ++line) {
        memory.receiveBuffer = std::stol((*line)[1]);
        memory.drops = std::max(memory.drops, 0L) + std::stol((*line)[2]);
        ++memory.sockets;
    }
    return memory;
}

int RunningReceiver::stop()
{
    return m_process->stop(SIGTERM, StopGraceSeconds);
}

} // namespace Bench
