/*
 * Classifies a packet-filter line by its PROTO=, TCP flag words and ICMP TYPE=. ScanProfile
 * collects these kinds for one scan to grade a danger level from 1 to 5 and write a summary.
 * readProbeFields reads the line once, scanKind turns the fields into a kind, and tcpScanKind
 * picks the TCP kind from the flags. ScanProfile::add stores each kind as a bit, counts probes in
 * a fast window, and keeps the first risky port and up to wideScanPorts distinct ports.
 */
#include "insight/scankind.h"

#include <QByteArrayList>
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace Insight {

namespace {

// Only these six flags decide the kind; ECE and CWR are read but masked out in tcpScanKind.
constexpr TcpFlags coreFlags =
    TcpFlag::Fin | TcpFlag::Syn | TcpFlag::Rst | TcpFlag::Psh | TcpFlag::Ack | TcpFlag::Urg;
constexpr TcpFlags xmasFlags = TcpFlag::Fin | TcpFlag::Psh | TcpFlag::Urg;

struct FlagWord
{
    std::string_view word;
    TcpFlag flag;
};

constexpr std::array<FlagWord, 8> flagWords = {{
    {"FIN", TcpFlag::Fin},
    {"SYN", TcpFlag::Syn},
    {"RST", TcpFlag::Rst},
    {"PSH", TcpFlag::Psh},
    {"ACK", TcpFlag::Ack},
    {"URG", TcpFlag::Urg},
    {"ECE", TcpFlag::Ece},
    {"CWR", TcpFlag::Cwr},
}};

struct RiskyPort
{
    quint16 port;
    const char *service;
};

// Ports where an open service lets a stranger in or takes the network's
// devices over: remote shells and desktops, Windows file sharing, databases
// without a password by default, the router's own management. Web ports are
// left out: nearly every scan touches them.
constexpr std::array<RiskyPort, 22> riskyPorts = {{
    {21, "FTP"},
    {22, "SSH"},
    {23, "Telnet"},
    {135, "Windows RPC"},
    {139, "NetBIOS"},
    {161, "SNMP"},
    {445, "SMB file sharing"},
    {1433, "MS SQL"},
    {1521, "Oracle"},
    {1900, "UPnP"},
    {2323, "Telnet"},
    {3306, "MySQL"},
    {3389, "Remote Desktop"},
    {5060, "SIP"},
    {5432, "PostgreSQL"},
    {5900, "VNC"},
    {6379, "Redis"},
    {7547, "TR-069 router management"},
    {8291, "MikroTik Winbox"},
    {9200, "Elasticsearch"},
    {11211, "memcached"},
    {27017, "MongoDB"},
}};

// Each kind gets the bit at its enum value in a 16-bit mask.
constexpr quint16 kindBit(ScanKind kind)
{
    return quint16(1u << quint8(kind));
}

// Only text is uppercased, so upper must already be upper case; for example, "udp" matches "UDP".
bool equalsIgnoringCase(std::string_view text, std::string_view upper)
{
    return text.size() == upper.size() &&
           std::equal(text.begin(), text.end(), upper.begin(),
                      [](char a, char b) { return (a >= 'a' && a <= 'z' ? char(a - 'a' + 'A') : a) == b; });
}

// What scanKind needs of a line, read in one pass from blank to blank.
struct ProbeFields
{
    std::optional<std::string_view> protocol;
    std::optional<std::string_view> icmpType;
    TcpFlags flags;
    bool flagsShown = false;
};

ProbeFields readProbeFields(std::string_view text)
{
    ProbeFields fields;
    std::size_t word = 0;
    while (word < text.size()) {
        const void *blank = std::memchr(text.data() + word, ' ', text.size() - word);
        const std::size_t wordEnd =
            blank ? std::size_t(static_cast<const char *>(blank) - text.data()) : text.size();
        const std::string_view current = text.substr(word, wordEnd - word);
        word = wordEnd + 1;
        // Words before PROTO= are skipped; flag words and TYPE= are looked for only after it.
        if (!fields.protocol) {
            if (current.substr(0, 6) == "PROTO=")
                fields.protocol = current.substr(6);
            continue;
        }
        // Three-character words are checked against the flag names, so "SYN" sets Syn; any other
        // three-character word adds nothing.
        if (current.size() == 3) {
            for (const FlagWord &flagWord : flagWords) {
                if (current == flagWord.word)
                    fields.flags |= flagWord.flag;
            }
        } else if (current.substr(0, 4) == "RES=" || current.substr(0, 5) == "URGP=") {
            // RES= or URGP= shows the line lists its flags at all, so a TCP line without them
            // becomes TcpUnknown rather than TcpNull.
            fields.flagsShown = true;
        } else if (!fields.icmpType && current.substr(0, 5) == "TYPE=") {
            // Only the first TYPE= after PROTO= is kept.
            fields.icmpType = current.substr(5);
        }
    }
    return fields;
}

} // namespace

// The order of the tests decides overlaps. FIN+PSH+URG is Xmas whatever else is set, and no flags
// is Null. SYN without ACK, FIN or RST is Syn, so SYN+PSH is still Syn. Fin and Ack need that flag
// alone, so FIN+ACK ends as TcpOther.
ScanKind tcpScanKind(TcpFlags flags)
{
    const TcpFlags core = flags & coreFlags;
    if ((core & xmasFlags) == xmasFlags)
        return ScanKind::TcpXmas;
    if (core == TcpFlags())
        return ScanKind::TcpNull;
    if (core.testFlag(TcpFlag::Syn) && !(core & (TcpFlag::Ack | TcpFlag::Fin | TcpFlag::Rst)))
        return ScanKind::TcpSyn;
    if (core == TcpFlag::Fin)
        return ScanKind::TcpFin;
    if (core == TcpFlag::Ack)
        return ScanKind::TcpAck;
    return ScanKind::TcpOther;
}

ScanKind scanKind(QByteArrayView line)
{
    const ProbeFields fields = readProbeFields(std::string_view(line.data(), std::size_t(line.size())));
    if (!fields.protocol)
        return ScanKind::None;
    const std::string_view protocol = *fields.protocol;
    if (equalsIgnoringCase(protocol, "TCP"))
        return fields.flagsShown ? tcpScanKind(fields.flags) : ScanKind::TcpUnknown;
    if (equalsIgnoringCase(protocol, "UDP") || equalsIgnoringCase(protocol, "UDPLITE"))
        return ScanKind::Udp;
    // Type 8 for ICMP and type 128 for ICMPv6 are echo requests; every other type, or none, is
    // IcmpOther.
    if (equalsIgnoringCase(protocol, "ICMP"))
        return fields.icmpType == "8" ? ScanKind::IcmpEcho : ScanKind::IcmpOther;
    if (equalsIgnoringCase(protocol, "ICMPV6"))
        return fields.icmpType == "128" ? ScanKind::IcmpEcho : ScanKind::IcmpOther;
    return ScanKind::Other;
}

QByteArray scanKindName(ScanKind kind)
{
    switch (kind) {
    case ScanKind::None:
        return {};
    case ScanKind::TcpSyn:
        return "SYN";
    case ScanKind::TcpFin:
        return "FIN";
    case ScanKind::TcpNull:
        return "NULL";
    case ScanKind::TcpXmas:
        return "XMAS";
    case ScanKind::TcpAck:
        return "ACK";
    case ScanKind::TcpOther:
        return "TCP other";
    case ScanKind::TcpUnknown:
        return "TCP";
    case ScanKind::Udp:
        return "UDP";
    case ScanKind::IcmpEcho:
        return "ping";
    case ScanKind::IcmpOther:
        return "ICMP";
    case ScanKind::Other:
        return "other";
    }
    return {};
}

// ACK, other TCP and non-echo ICMP are recorded as kinds but are not counted as probes; TcpUnknown
// and Other are counted.
bool isProbe(ScanKind kind)
{
    switch (kind) {
    case ScanKind::TcpSyn:
    case ScanKind::TcpFin:
    case ScanKind::TcpNull:
    case ScanKind::TcpXmas:
    case ScanKind::TcpUnknown:
    case ScanKind::Udp:
    case ScanKind::IcmpEcho:
    case ScanKind::Other:
        return true;
    case ScanKind::None:
    case ScanKind::TcpAck:
    case ScanKind::TcpOther:
    case ScanKind::IcmpOther:
        return false;
    }
    return false;
}

bool isStealthProbe(ScanKind kind)
{
    return kind == ScanKind::TcpFin || kind == ScanKind::TcpNull || kind == ScanKind::TcpXmas;
}

std::optional<QByteArray> riskyPortService(quint16 port)
{
    const auto found = std::find_if(riskyPorts.begin(), riskyPorts.end(),
                                    [port](const RiskyPort &risky) { return risky.port == port; });
    if (found == riskyPorts.end())
        return std::nullopt;
    return QByteArray(found->service);
}

QByteArray dangerLevelName(int level)
{
    // Levels 1 to 5 map to these names in order; any other level gives an empty array.
    static const std::array<const char *, 5> names = {"low", "guarded", "elevated", "high", "severe"};
    if (level < 1 || level > 5)
        return {};
    return names[std::size_t(level - 1)];
}

void ScanProfile::add(ScanKind kind, std::optional<quint16> port, qint64 nowMs)
{
    if (kind == ScanKind::None)
        return;
    m_kinds |= kindBit(kind);
    if (!isProbe(kind))
        return;

    // A new window starts on the first probe, when time goes backwards, or once fastWindowMs has
    // passed since the window began. With a window w, probes at t and t + w - 1 count together,
    // while one at t + w starts again at 1.
    if (nowMs < m_windowStartMs || nowMs - m_windowStartMs >= fastWindowMs || m_windowProbes == 0) {
        m_windowStartMs = nowMs;
        m_windowProbes = 0;
    }
    // m_busiestWindow keeps the highest count any window reached.
    m_busiestWindow = std::max(m_busiestWindow, ++m_windowProbes);

    if (!port)
        return;
    // Only the first risky port is kept. 0 stands for none, and the risky table does not contain
    // port 0.
    if (m_riskyPort == 0 && riskyPortService(*port))
        m_riskyPort = *port;
    // The list stops growing at wideScanPorts, so ports() never exceeds it and the summary shows
    // "N+" at that cap.
    if (m_ports.size() < wideScanPorts && !m_ports.contains(*port))
        m_ports.append(*port);
}

// The level starts at 1 and each sign adds one, capped at 5. For example, a risky port plus a
// stealth probe gives 3.
int ScanProfile::dangerLevel() const
{
    int level = 1;
    level += m_riskyPort != 0;
    level += ports() >= scanPorts;
    level += ports() >= wideScanPorts;
    level += sawStealthProbe();
    level += m_busiestWindow >= fastProbes;
    return std::min(level, 5);
}

QList<ScanKind> ScanProfile::kinds() const
{
    QList<ScanKind> kinds;
    // Walks the enum values in order, so the summary lists kind names in enum order.
    for (quint8 kind = 0; kind <= quint8(ScanKind::Other); ++kind) {
        if (m_kinds & kindBit(ScanKind(kind)))
            kinds += ScanKind(kind);
    }
    return kinds;
}

std::optional<quint16> ScanProfile::riskyPort() const
{
    return m_riskyPort != 0 ? std::optional(m_riskyPort) : std::nullopt;
}

bool ScanProfile::sawStealthProbe() const
{
    return m_kinds & (kindBit(ScanKind::TcpFin) | kindBit(ScanKind::TcpNull) | kindBit(ScanKind::TcpXmas));
}

QByteArray ScanProfile::summary() const
{
    QByteArrayList kindNames;
    for (const ScanKind kind : kinds())
        kindNames += scanKindName(kind);
    QByteArrayList parts = {kindNames.join(", ")};
    if (ports() > 0) {
        const QByteArray count =
            ports() >= wideScanPorts ? QByteArray::number(wideScanPorts) + '+' : QByteArray::number(ports());
        parts += count + (ports() == 1 ? " port" : " ports");
    }
    // The dereference holds because m_riskyPort is set only from a port riskyPortService found.
    if (m_riskyPort != 0)
        parts += "port " + QByteArray::number(m_riskyPort) + " (" + *riskyPortService(m_riskyPort) + ')';
    if (m_busiestWindow >= fastProbes)
        parts += QByteArray::number(m_busiestWindow) + " probes in a minute";
    return parts.join("; ");
}

} // namespace Insight
