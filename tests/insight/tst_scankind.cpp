// The kind of probe a packet-filter line shows, from its flags, protocol and
// ICMP type, and a source's danger level from the kinds, ports and rate of its
// probes, with time injected.
#include "insight/scankind.h"

#include <QtTest>

using Insight::ScanKind;
using Insight::ScanProfile;
using Insight::TcpFlag;
using Insight::TcpFlags;

namespace {

// One observation fed to a ScanProfile: its kind, port and time.
struct Probe
{
    ScanKind kind;
    int port; // -1: the line has no "DPT="
    // Milliseconds, as ScanProfile::add takes them.
    qint64 ms;
};

// `count` probes of one kind, to ports from `firstPort` on (`portStep` apart),
// `stepMs` apart.
QList<Probe> series(ScanKind kind, int count, int firstPort, int portStep, qint64 stepMs, qint64 startMs = 0)
{
    // A negative firstPort gives every probe port -1, and a portStep of 0 repeats one port. For
    // example, series(TcpSyn, 3, 1000, 1, 100) gives ports 1000 to 1002 at 0, 100 and 200 ms.
    QList<Probe> probes;
    for (int i = 0; i < count; ++i)
        probes += Probe{kind, firstPort < 0 ? -1 : firstPort + i * portStep, startMs + i * stepMs};
    return probes;
}

// Adds the given protocol part after a full router kernel line, so each row tests only its end.
QByteArray kernelLine(const QByteArray &protocolPart)
{
    return "Tue 05.03.2024 14:05:09: router >>Kernel.Warning<<kernel: DROP IN=ppp0 OUT= "
           "MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 SRC=203.0.113.5 DST=198.51.100.7 LEN=40 TOS=0x00 "
           "PREC=0x00 TTL=49 ID=54321 " +
           protocolPart;
}

} // namespace

class TestScanKind : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tcpFlags_data();
    void tcpFlags();
    void lines_data();
    void lines();
    void riskyPorts();
    void danger_data();
    void danger();
};

void TestScanKind::tcpFlags_data()
{
    QTest::addColumn<TcpFlags>("flags");
    QTest::addColumn<ScanKind>("kind");

    // ECE and CWR are ignored: alone they give NULL, and with SYN, FIN or ACK the kind is what
    // those flags give. FIN, PSH and URG together give XMAS whatever else is set, up to all eight.
    // FIN with only one of PSH or URG, and SYN or FIN mixed with ACK, RST or each other, give
    // TcpOther. SYN with PSH stays SYN.
    const TcpFlags all = TcpFlag::Fin | TcpFlag::Syn | TcpFlag::Rst | TcpFlag::Psh | TcpFlag::Ack |
                         TcpFlag::Urg | TcpFlag::Ece | TcpFlag::Cwr;
    QTest::newRow("none: NULL") << TcpFlags() << ScanKind::TcpNull;
    QTest::newRow("ECE CWR only: NULL") << (TcpFlag::Ece | TcpFlag::Cwr) << ScanKind::TcpNull;
    QTest::newRow("SYN") << TcpFlags(TcpFlag::Syn) << ScanKind::TcpSyn;
    QTest::newRow("SYN with ECN") << (TcpFlag::Syn | TcpFlag::Ece | TcpFlag::Cwr) << ScanKind::TcpSyn;
    QTest::newRow("SYN PSH") << (TcpFlag::Syn | TcpFlag::Psh) << ScanKind::TcpSyn;
    QTest::newRow("FIN") << TcpFlags(TcpFlag::Fin) << ScanKind::TcpFin;
    QTest::newRow("FIN ECE") << (TcpFlag::Fin | TcpFlag::Ece) << ScanKind::TcpFin;
    QTest::newRow("FIN PSH URG: XMAS") << (TcpFlag::Fin | TcpFlag::Psh | TcpFlag::Urg) << ScanKind::TcpXmas;
    QTest::newRow("SYN FIN PSH URG: XMAS")
        << (TcpFlag::Syn | TcpFlag::Fin | TcpFlag::Psh | TcpFlag::Urg) << ScanKind::TcpXmas;
    QTest::newRow("all eight: XMAS") << all << ScanKind::TcpXmas;
    QTest::newRow("FIN PSH") << (TcpFlag::Fin | TcpFlag::Psh) << ScanKind::TcpOther;
    QTest::newRow("FIN URG") << (TcpFlag::Fin | TcpFlag::Urg) << ScanKind::TcpOther;
    QTest::newRow("ACK") << TcpFlags(TcpFlag::Ack) << ScanKind::TcpAck;
    QTest::newRow("ACK CWR") << (TcpFlag::Ack | TcpFlag::Cwr) << ScanKind::TcpAck;
    QTest::newRow("SYN ACK") << (TcpFlag::Syn | TcpFlag::Ack) << ScanKind::TcpOther;
    QTest::newRow("PSH ACK") << (TcpFlag::Psh | TcpFlag::Ack) << ScanKind::TcpOther;
    QTest::newRow("FIN ACK") << (TcpFlag::Fin | TcpFlag::Ack) << ScanKind::TcpOther;
    QTest::newRow("RST") << TcpFlags(TcpFlag::Rst) << ScanKind::TcpOther;
    QTest::newRow("RST ACK") << (TcpFlag::Rst | TcpFlag::Ack) << ScanKind::TcpOther;
    QTest::newRow("SYN FIN") << (TcpFlag::Syn | TcpFlag::Fin) << ScanKind::TcpOther;
    QTest::newRow("SYN RST") << (TcpFlag::Syn | TcpFlag::Rst) << ScanKind::TcpOther;
    QTest::newRow("PSH") << TcpFlags(TcpFlag::Psh) << ScanKind::TcpOther;
    QTest::newRow("URG") << TcpFlags(TcpFlag::Urg) << ScanKind::TcpOther;
}

void TestScanKind::tcpFlags()
{
    QFETCH(TcpFlags, flags);
    QFETCH(ScanKind, kind);

    QCOMPARE(Insight::tcpScanKind(flags), kind);
}

void TestScanKind::lines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<ScanKind>("kind");

    // Flags are read from the words after RES=, so the part here ends just before them.
    const QByteArray tcp = "PROTO=TCP SPT=4444 DPT=3389 WINDOW=1024 RES=0x00 ";
    QTest::newRow("SYN") << kernelLine(tcp + "SYN URGP=0 ") << ScanKind::TcpSyn;
    QTest::newRow("NULL") << kernelLine(tcp + "URGP=0 ") << ScanKind::TcpNull;
    QTest::newRow("XMAS") << kernelLine(tcp + "URG PSH FIN URGP=0") << ScanKind::TcpXmas;
    QTest::newRow("FIN") << kernelLine(tcp + "FIN URGP=0") << ScanKind::TcpFin;
    QTest::newRow("ACK") << kernelLine(tcp + "ACK URGP=0") << ScanKind::TcpAck;
    QTest::newRow("SYN ACK") << kernelLine(tcp + "ACK SYN URGP=0") << ScanKind::TcpOther;
    // The flags are read at the end of the line even without a closing URGP=.
    QTest::newRow("flags without URGP")
        << QByteArray("PROTO=TCP DPT=22 RES=0x00 FIN PSH URG") << ScanKind::TcpXmas;
    // Unlike the NULL rows, this TCP line has no RES= field, and its kind is TcpUnknown.
    QTest::newRow("flags not logged")
        << QByteArray("[PORT_SCAN] SRC=203.0.113.5 PROTO=TCP SPT=1 DPT=22 ") << ScanKind::TcpUnknown;
    // SYN and FIN before PROTO= are not read as flags, so the kind is NULL.
    QTest::newRow("prefix word before PROTO")
        << QByteArray("kernel: SYN FIN IN=ppp0 SRC=203.0.113.5 PROTO=TCP DPT=22 RES=0x00 URGP=0")
        << ScanKind::TcpNull;
    // SYNC and XFIN are not flags, and neither is the lower-case syn below, though the protocol
    // value is read in any case.
    QTest::newRow("flag inside a word")
        << QByteArray("PROTO=TCP RES=0x00 SYNC XFIN URGP=0") << ScanKind::TcpNull;
    QTest::newRow("lower-case flag") << QByteArray("PROTO=TCP RES=0x00 syn URGP=0") << ScanKind::TcpNull;
    QTest::newRow("protocol value in lower case")
        << QByteArray("PROTO=tcp RES=0x00 SYN URGP=0") << ScanKind::TcpSyn;
    QTest::newRow("UDP") << kernelLine("PROTO=UDP SPT=5353 DPT=161 LEN=20 ") << ScanKind::Udp;
    // UDPLITE counts as UDP.
    QTest::newRow("UDPLITE") << QByteArray("PROTO=UDPLITE SPT=1 DPT=2") << ScanKind::Udp;
    // Only an echo request counts as a ping. An echo reply is other ICMP.
    QTest::newRow("ping") << kernelLine("PROTO=ICMP TYPE=8 CODE=0 ID=1 SEQ=1 ") << ScanKind::IcmpEcho;
    QTest::newRow("echo reply") << kernelLine("PROTO=ICMP TYPE=0 CODE=0 ID=1 SEQ=1") << ScanKind::IcmpOther;
    // The TCP header quoted in brackets inside an ICMP error does not make the line TCP or SYN.
    QTest::newRow("ICMP error quoting a TCP packet")
        << kernelLine("PROTO=ICMP TYPE=3 CODE=3 [SRC=198.51.100.7 DST=203.0.113.5 LEN=40 PROTO=TCP SPT=1 "
                      "DPT=2 WINDOW=0 RES=0x00 SYN URGP=0 ] ")
        << ScanKind::IcmpOther;
    // Only the TYPE= after PROTO= is read, here 3, not the 8 before it.
    QTest::newRow("TYPE before PROTO")
        << QByteArray("TYPE=8 PROTO=ICMP TYPE=3 CODE=1") << ScanKind::IcmpOther;
    // ICMPv6 echo request, type 128, counts as a ping. Neighbour solicitation, type 135, does not.
    QTest::newRow("ICMPv6 echo request")
        << QByteArray("SRC=2001:db8::1 PROTO=ICMPv6 TYPE=128 CODE=0 ID=7 SEQ=1") << ScanKind::IcmpEcho;
    QTest::newRow("ICMPv6 neighbour solicitation")
        << QByteArray("PROTO=ICMPv6 TYPE=135 CODE=0") << ScanKind::IcmpOther;
    // The type is compared as a whole number, so TYPE=80 is not TYPE=8.
    QTest::newRow("ICMP type 80 is no echo") << QByteArray("PROTO=ICMP TYPE=80") << ScanKind::IcmpOther;
    // A protocol given by number, or one that is not TCP, UDP or ICMP, is Other.
    QTest::newRow("GRE by number") << QByteArray("SRC=203.0.113.5 PROTO=47 ") << ScanKind::Other;
    QTest::newRow("SCTP") << QByteArray("PROTO=SCTP SPT=1 DPT=2") << ScanKind::Other;
    // None is kept for lines with no upper-case PROTO= token, including the empty line.
    QTest::newRow("MACPROTO is no PROTO") << QByteArray("MACPROTO=86dd SRC=2001:db8::1") << ScanKind::None;
    QTest::newRow("lower-case token") << QByteArray("proto=TCP RES=0x00 SYN URGP=0") << ScanKind::None;
    QTest::newRow("plain line") << QByteArray("DHCP lease renewed") << ScanKind::None;
    QTest::newRow("empty") << QByteArray() << ScanKind::None;
}

void TestScanKind::lines()
{
    QFETCH(QByteArray, line);
    QFETCH(ScanKind, kind);

    QCOMPARE(Insight::scanKind(line), kind);
}

void TestScanKind::riskyPorts()
{
    // Only listed ports have a service name. Level names cover 1 to 5, and 6 gives an empty name.
    QCOMPARE(Insight::riskyPortService(3389), QByteArray("Remote Desktop"));
    QCOMPARE(Insight::riskyPortService(445), QByteArray("SMB file sharing"));
    QCOMPARE(Insight::riskyPortService(7547), QByteArray("TR-069 router management"));
    QVERIFY(!Insight::riskyPortService(80));
    QVERIFY(!Insight::riskyPortService(443));
    QVERIFY(!Insight::riskyPortService(0));
    QCOMPARE(Insight::dangerLevelName(1), QByteArray("low"));
    QCOMPARE(Insight::dangerLevelName(5), QByteArray("severe"));
    QCOMPARE(Insight::dangerLevelName(6), QByteArray());
}

void TestScanKind::danger_data()
{
    QTest::addColumn<QList<Probe>>("probes");
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("summary");

    constexpr qint64 second = 1000;
    QTest::newRow("one SYN to a web port")
        << series(ScanKind::TcpSyn, 1, 443, 1, 0) << 1 << QByteArray("SYN; 1 port");
    QTest::newRow("one SYN to a risky port") << series(ScanKind::TcpSyn, 1, 3389, 1, 0) << 2
                                             << QByteArray("SYN; 1 port; port 3389 (Remote Desktop)");
    // Ten distinct ports make a scan even when spread over 90 s, and fifty probes to one port do
    // not.
    QTest::newRow("9 ports: no scan yet")
        << series(ScanKind::TcpSyn, 9, 1000, 1, 10 * second) << 1 << QByteArray("SYN; 9 ports");
    QTest::newRow("10 ports: a scan")
        << series(ScanKind::TcpSyn, 10, 1000, 1, 10 * second) << 2 << QByteArray("SYN; 10 ports");
    QTest::newRow("one port again and again, slowly")
        << series(ScanKind::TcpSyn, 50, 8080, 0, 10 * second) << 1 << QByteArray("SYN; 1 port");
    // A hundred distinct ports, one a minute, make a wide scan at level 3, shown as "100+ ports".
    QTest::newRow("100 ports, slowly: a wide scan")
        << series(ScanKind::TcpSyn, 100, 1000, 1, 60 * second) << 3 << QByteArray("SYN; 100+ ports");
    // XMAS alone is level 2. NULL to SSH is 3, one above XMAS for the risky port.
    QTest::newRow("one XMAS") << series(ScanKind::TcpXmas, 1, 80, 1, 0) << 2 << QByteArray("XMAS; 1 port");
    QTest::newRow("NULL to a risky port")
        << series(ScanKind::TcpNull, 1, 22, 1, 0) << 3 << QByteArray("NULL; 1 port; port 22 (SSH)");
    // Sixty pings in 59 s count as a fast rate. Fifty-nine, or sixty split 30 and 30 one minute
    // apart, do not, and the summary then names only the kind.
    QTest::newRow("60 pings in 59 s")
        << series(ScanKind::IcmpEcho, 60, -1, 0, 1000) << 2 << QByteArray("ping; 60 probes in a minute");
    QTest::newRow("59 pings in a minute")
        << series(ScanKind::IcmpEcho, 59, -1, 0, 1000) << 1 << QByteArray("ping");
    QTest::newRow("60 pings in two minutes") << series(ScanKind::IcmpEcho, 30, -1, 0, 1000) +
                                                    series(ScanKind::IcmpEcho, 30, -1, 0, 1000, 60 * second)
                                             << 1 << QByteArray("ping");
    // 150 FIN probes in 15 s to ports 400 to 549 hit 445 and would pass 5 on their own, so the
    // level is capped at 5.
    QTest::newRow("everything at once: at most 5")
        << series(ScanKind::TcpFin, 150, 400, 1, 100) << 5
        << QByteArray("FIN; 100+ ports; port 445 (SMB file sharing); 150 probes in a minute");
    // UDP ports 160 to 164 hit 161, and the 5 + 120 probes make 125 distinct ports. The kinds are
    // listed SYN before UDP although UDP came first.
    QTest::newRow("fast wide SYN scan over UDP and SYN")
        << series(ScanKind::Udp, 5, 160, 1, 100) + series(ScanKind::TcpSyn, 120, 1000, 1, 100, 500) << 5
        << QByteArray("SYN, UDP; 100+ ports; port 161 (SNMP); 125 probes in a minute");
    // ACK and other TCP probes add no level, and their ports, even the risky 3389, are neither
    // counted nor named.
    QTest::newRow("backscatter stays low")
        << series(ScanKind::TcpOther, 300, 1000, 7, 10) + series(ScanKind::TcpAck, 5, 3389, 0, 10) << 1
        << QByteArray("ACK, TCP other");
    // Other ICMP is named only as "ICMP" and stays at level 1.
    QTest::newRow("ICMP errors stay low")
        << series(ScanKind::IcmpOther, 100, -1, 0, 10) << 1 << QByteArray("ICMP");
    // Probes of kind None leave the summary empty and the level at 1.
    QTest::newRow("lines without a protocol count nothing")
        << series(ScanKind::None, 100, 22, 1, 10) << 1 << QByteArray();
    // The second forty probes come before the first forty in time, so the rate count starts again
    // and never reaches a fast rate.
    QTest::newRow("time going back starts a new minute")
        << series(ScanKind::Udp, 40, 53, 0, 10, 100 * second) + series(ScanKind::Udp, 40, 53, 0, 10) << 1
        << QByteArray("UDP; 1 port");
}

void TestScanKind::danger()
{
    QFETCH(QList<Probe>, probes);
    QFETCH(int, level);
    QFETCH(QByteArray, summary);

    ScanProfile profile;
    for (const Probe &probe : probes)
        profile.add(probe.kind, probe.port < 0 ? std::nullopt : std::optional<quint16>(quint16(probe.port)),
                    probe.ms);
    QCOMPARE(profile.dangerLevel(), level);
    QCOMPARE(profile.summary(), summary);
}

QTEST_APPLESS_MAIN(TestScanKind)
#include "tst_scankind.moc"
