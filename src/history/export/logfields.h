#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <optional>

// The pieces of a stored log line that an export writes as fields. A line is
// "<weekday> <date and time> : <sender> >><label><<<datagram>"; the datagram
// may begin with an RFC 3164 header ("<pri>Mmm dd hh:mm:ss host "), and a
// packet-filter line holds tokens such as "SRC=203.0.113.5". Every piece is
// a view into the line; a piece the line does not have is nullopt.
namespace History {

// The packet-filter tokens an export writes, in this order.
constexpr std::array<QByteArrayView, 7> FilterTokens = {"IN", "OUT", "SRC", "DST", "PROTO", "SPT", "DPT"};

struct LogLineFields
{
    // The regional date and time the line was stamped with, without the
    // weekday and the padding, for example "05.03.2024 14:05:09".
    std::optional<QByteArrayView> stamp;
    std::optional<QByteArrayView> sender;
    // The label's names, for example "Kernel" and "Warning"; the label of
    // facility 4 ("SECURITY1") has no severity, which the priority part then gives.
    std::optional<QByteArrayView> facility;
    std::optional<QByteArrayView> severity;
    // The header's time stamp as the router wrote it, for example "Mar  5 14:05:08".
    std::optional<QByteArrayView> routerTime;
    std::optional<QByteArrayView> host;
    // The datagram after its header: the whole line when it is no log line.
    QByteArrayView message;
    // The value of each of FilterTokens: the first word of the message that
    // begins with the token and "=", up to the next blank.
    std::array<std::optional<QByteArrayView>, FilterTokens.size()> filter;
};

// Reads the fields of line after line. The router's time stamp is read as
// the receiver reads it, except that 29 February passes in any year: the line
// does not say the router's year. An export reads a million lines: the
// reader keeps its scratch space and the last router time it judged.
class LogFieldReader
{
public:
    LogLineFields read(QByteArrayView line);
    LogLineFields read(QByteArray &&line) = delete;

private:
    bool startsWithRouterTime(QByteArrayView text);
    void readDatagram(QByteArrayView datagram, LogLineFields &fields);

    QByteArray m_probe;
    QByteArray m_lastJudged;
    bool m_lastAccepted = false;
};

} // namespace History
