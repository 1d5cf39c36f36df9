#include "routerday.h"

#include "syslog/logline.h"

#include <QDateTime>
#include <QFile>
#include <array>

namespace BenchHistory {

namespace {

// SplitMix64: each line draws from its own seed, so any line can be made
// without the ones before it.
class Draw
{
public:
    explicit Draw(quint64 seed) : m_state(seed) {}

    // Each call advances the state, so a line's content depends on the order of its draws;
    // changing that order changes the generated lines, which kept day files only show once their
    // marker no longer matches.
    quint64 next()
    {
        quint64 z = (m_state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Reduces a draw modulo bound, giving 0 to bound - 1.
    int below(int bound) { return int(next() % quint64(bound)); }
    bool oneIn(int perMillion) { return below(1000000) < perMillion; }

private:
    quint64 m_state;
};

constexpr std::array<const char *, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Ports scanners knock on; 23 and 2323 are kept for the regular expression.
constexpr std::array<int, 16> ScannedPorts = {22,   80,   443,  445,  1433, 3306, 3389,  5060,
                                              5900, 6379, 8080, 8443, 8888, 9200, 27017, 5555};

constexpr std::array<const char *, 6> Names = {"www.example.com",     "mail.example.org", "time.example.net",
                                               "updates.example.com", "cdn.example.net",  "api.example.org"};

QByteArray number(quint64 value)
{
    return QByteArray::number(value);
}

QByteArray macAddress(Draw &draw, int bytes)
{
    QByteArray mac;
    for (int i = 0; i < bytes; ++i)
        mac += (i ? ":" : "") + QByteArray::number(draw.below(256), 16).rightJustified(2, '0');
    return mac;
}

// A public address outside 185.220.101.0/24, which the fixed needle uses.
QByteArray randomSource(Draw &draw)
{
    // first is 1 to 223; the fixed needle's first octet is moved up by one, so no random source
    // falls in the needle's /24.
    const int first = 1 + draw.below(223);
    return number(first == 185 ? 186 : first) + '.' + number(draw.below(256)) + '.' +
           number(draw.below(256)) + '.' + number(1 + draw.below(254));
}

QByteArray routerTime(const QDateTime &moment)
{
    const QDate date = moment.date();
    // Day numbers below 10 are padded with a space, e.g. 5 becomes " 5", so the stamp keeps its
    // width.
    const QByteArray day = number(date.day()).rightJustified(2, ' ');
    return QByteArray(MonthNames[date.month() - 1]) + ' ' + day + ' ' +
           moment.time().toString(u"HH:mm:ss").toLatin1();
}

QByteArray packetFilterText(Draw &draw, bool fixedNeedle, bool regexNeedle)
{
    // Three draws in four are TCP.
    const bool tcp = draw.below(4) != 0;
    // Regex needle lines get port 23 or 2323 at even odds; other lines draw from ScannedPorts,
    // which holds neither.
    const int port =
        regexNeedle ? (draw.below(2) ? 23 : 2323) : ScannedPorts[draw.below(ScannedPorts.size())];
    QByteArray text = "[" + number(100000 + draw.below(900000)) + '.' + number(100000 + draw.below(900000)) +
                      "] DROP IN=ppp0 OUT= MAC=" + macAddress(draw, 12) +
                      ":08:00 SRC=" + (fixedNeedle ? QByteArray("185.220.101.47") : randomSource(draw)) +
                      " DST=198.51.100.7 LEN=" + number(tcp ? 40 + draw.below(24) : 28 + draw.below(100)) +
                      " TOS=0x00 PREC=0x00 TTL=" + number(30 + draw.below(220)) +
                      " ID=" + number(draw.below(65536));
    if (tcp)
        text += " PROTO=TCP SPT=" + number(1024 + draw.below(64000)) + " DPT=" + number(port) +
                " WINDOW=" + number(1024 + draw.below(64000)) + " RES=0x00 SYN URGP=0 ";
    else
        text += " PROTO=UDP SPT=" + number(1024 + draw.below(64000)) + " DPT=" + number(port) +
                " LEN=" + number(8 + draw.below(100)) + ' ';
    return text;
}

struct Datagram
{
    int pri;
    QByteArray text; // after the host name
};

Datagram drawDatagram(Draw &draw, int index, int lineCount)
{
    // Needle lines are spread evenly over the day: the first one comes early,
    // as in a real log where the search finds something soon.
    const qint64 span = 1000000 / RouterDay::NeedlesPerMillion;
    // Needles sit span lines apart: with a span of 1000, fixed needles fall at indexes 500, 1500,
    // … and regex needles at 250, 1250, …; a day shorter than span gets a single fixed needle at
    // its middle.
    const bool fixedNeedle = index % span == span / 2 || (lineCount < span && index == lineCount / 2);
    const bool regexNeedle = index % span == span / 4;
    const int kind = draw.below(100);
    // Needle lines are always packet-filter lines; of the rest, kind 0–74 gives a drop, 75–84
    // DHCP, 85–94 DNS and 95–99 a password failure.
    if (fixedNeedle || regexNeedle || kind < 75)
        return {4, "kernel: " + packetFilterText(draw, fixedNeedle, regexNeedle)};
    const QByteArray client = "192.168.1." + number(2 + draw.below(60));
    if (kind < 85)
        return {30, "dnsmasq-dhcp[" + number(800 + draw.below(100)) + "]: DHCPACK(br0) " + client + ' ' +
                        macAddress(draw, 6) + " device-" + number(draw.below(40))};
    if (kind < 95)
        return {30, "dnsmasq[" + number(800 + draw.below(100)) + "]: query[A] " +
                        Names[draw.below(Names.size())] + " from " + client};
    return {86, "dropbear[" + number(2000 + draw.below(5000)) + "]: Bad password attempt for 'root' from " +
                    randomSource(draw) + ':' + number(1024 + draw.below(64000))};
}

} // namespace

Util::RegionalFormats benchFormats()
{
    return {QByteArrayLiteral("%d.%m.%Y"), QByteArrayLiteral("%H:%M:%S")};
}

QByteArray routerLine(const QDate &day, int index, int lineCount)
{
    // The Julian day fills the upper 32 bits and the index the lower ones, so a different day or
    // index below 2^32 always gives a different seed.
    Draw draw(quint64(day.toJulianDay()) * 0x100000000u + quint64(index));
    // Spreads the lines evenly over 24 hours, and qint64 keeps index × 86,400,000 from
    // overflowing; e.g. with 200,000 lines, index 1000 arrives at 432,000 ms, 00:07:12.
    const QDateTime arrival(day, QTime(0, 0).addMSecs(int(qint64(index) * 86400000 / lineCount)));
    const Datagram datagram = drawDatagram(draw, index, lineCount);

    Syslog::SyslogMessage message;
    message.Pri = quint8(datagram.pri);
    // e.g. pri 86 gives facility 10 and severity 6; pri 4 gives 0 and 4.
    message.Facility = message.Pri / 8;
    message.Severity = message.Pri % 8;
    message.Hostname = "router";
    message.SenderAddress = "192.168.1.1";
    // The router's own stamp is one second before arrival.
    message.RawText =
        '<' + number(datagram.pri) + '>' + routerTime(arrival.addSecs(-1)) + " router " + datagram.text;
    return Syslog::composeLogLine(Syslog::LogTimeStamp(arrival, benchFormats()), message);
}

bool writeRouterDay(const QString &path, const QDate &day, int lineCount)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block;
    for (int index = 0; index < lineCount; ++index) {
        block += routerLine(day, index, lineCount);
        // Each line ends with CR LF.
        block += "\r\n";
        // Lines collect in a block that is written once it passes 1 MiB, so memory stays bounded
        // for large days.
        if (block.size() > (1 << 20)) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    // The last partial block and the flush must both succeed.
    return file.write(block) == block.size() && file.flush();
}

} // namespace BenchHistory
