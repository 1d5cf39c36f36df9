#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFlags>
#include <QList>
#include <QVarLengthArray>
#include <optional>

// The kind of probe a packet-filter line shows and how dangerous a source's
// probes are. A line's kind comes from its "PROTO=", the TCP flags the kernel
// prints as words ("... RES=0x00 SYN URGP=0") and an ICMP "TYPE="; a source's
// danger level, 1 to 5, from the kinds, the destination ports and the rate of
// its probes:
//
//   1   to start with
//   +1  a probe reached a risky port (remote shells and desktops, Windows file
//       sharing, databases, device management: see riskyPortService)
//   +1  probes reached at least 10 distinct ports (a port scan) ...
//   +1  ... and again at 100 ports (a wide scan)
//   +1  a stealth probe: FIN, NULL or XMAS, packets no TCP stack sends to open
//       a connection, crafted to slip past simple filters
//   +1  at least 60 probes within a minute
//   at most 5.
//
// Replies are no probes: a TCP packet with ACK or RST set answers a
// connection (a stale one, or backscatter of someone else's spoofed traffic),
// and ICMP other than an echo request reports on one. They are shown as kinds
// but add no points, so a stray server or a flood's backscatter stays at 1.
namespace Insight {

enum class ScanKind : quint8
{
    None,       // the line has no "PROTO="
    TcpSyn,     // SYN without ACK, FIN, RST: a connection attempt, a SYN scan
    TcpFin,     // FIN alone
    TcpNull,    // no flag at all
    TcpXmas,    // FIN, PSH and URG together
    TcpAck,     // ACK alone: a stale connection's packet, or an ACK scan
    TcpOther,   // any other combination (SYN+ACK, RST, FIN+ACK ...)
    TcpUnknown, // TCP on a line that does not show the flags
    Udp,
    IcmpEcho, // echo request (ping): type 8, or 128 for ICMPv6
    IcmpOther,
    Other, // another protocol (GRE, ESP, SCTP ...)
};

enum class TcpFlag : quint8
{
    Fin = 1 << 0,
    Syn = 1 << 1,
    Rst = 1 << 2,
    Psh = 1 << 3,
    Ack = 1 << 4,
    Urg = 1 << 5,
    Ece = 1 << 6,
    Cwr = 1 << 7,
};
Q_DECLARE_FLAGS(TcpFlags, TcpFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TcpFlags)

// The kind of a TCP packet with these flags (ECE and CWR, congestion marks,
// change nothing).
ScanKind tcpScanKind(TcpFlags flags);
// The kind of the packet a packet-filter line shows. Tokens are read as the
// filter fields are (a word at the start of the line or after a blank), flags
// only after "PROTO=", so a log prefix such as "SYN-FLOOD " is no flag. A TCP
// line shows its flags when it has "RES=" or "URGP=": without them it is
// TcpUnknown, never taken for a NULL scan.
ScanKind scanKind(QByteArrayView line);

// "SYN", "FIN", "NULL", "XMAS", "ACK", "TCP other", "TCP", "UDP", "ping",
// "ICMP", "other"; empty for None.
QByteArray scanKindName(ScanKind kind);
// Whether packets of this kind seek something (see the rules above).
bool isProbe(ScanKind kind);
// FIN, NULL and XMAS.
bool isStealthProbe(ScanKind kind);

// The service a risky port stands for ("Remote Desktop"), or nullopt.
std::optional<QByteArray> riskyPortService(quint16 port);

// "low", "guarded", "elevated", "high", "severe" for 1 to 5.
QByteArray dangerLevelName(int level);

// One source's lines, a line at a time, for its danger level.
class ScanProfile
{
public:
    static constexpr int scanPorts = 10;
    static constexpr int wideScanPorts = 100;
    static constexpr int fastProbes = 60;
    static constexpr qint64 fastWindowMs = 60 * 1000;

    // One line of the source: its kind, its "DPT=" if any, its time in
    // milliseconds from any fixed start.
    void add(ScanKind kind, std::optional<quint16> port, qint64 nowMs);

    int dangerLevel() const;
    // The kinds seen, in the order of ScanKind.
    QList<ScanKind> kinds() const;
    // Distinct destination ports of probes, counted up to wideScanPorts.
    int ports() const { return int(m_ports.size()); }
    // The first risky port a probe reached, if any.
    std::optional<quint16> riskyPort() const;
    bool sawStealthProbe() const;
    // The most probes within one minute (of the first of them).
    int busiestMinute() const { return m_busiestWindow; }

    // What the level rests on, for a tooltip or an alert:
    // "SYN, XMAS; 12 ports; port 3389 (Remote Desktop); 75 probes in a minute".
    QByteArray summary() const;

private:
    QVarLengthArray<quint16, 4> m_ports;
    quint16 m_kinds = 0;
    quint16 m_riskyPort = 0;
    int m_windowProbes = 0;
    int m_busiestWindow = 0;
    qint64 m_windowStartMs = 0;
};

} // namespace Insight
