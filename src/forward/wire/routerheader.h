#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// The parts of a router's RFC 3164 line that an RFC 5424 message needs: the
// priority, the time stamp, the host, the tag (program and process) and where
// the text begins. The priority, time stamp and host follow the rules of the
// window's parse (Syslog::parseSyslog), so a line shows the same host here as
// in the log: the same month names (foreign ones too), a day that must exist in
// the year it is read in, and a word with a colon after the time stamp taken
// as the tag, not the host.
namespace Forward {

// RFC 5424's longest APP-NAME and PROCID: a longer program name is no tag
// when read, and is cut when written. (RFC 3164 allowed 32 characters.)
constexpr qsizetype AppNameLimit = 48;
constexpr qsizetype ProcessIdLimit = 128;

struct RouterTime
{
    int month = 1; // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const RouterTime &) const = default;
};

struct RouterHeader
{
    int pri = 13;                   // 13 when the line has no valid priority part
    std::optional<RouterTime> time; // none without a valid time stamp
    QByteArrayView host;            // empty when the line names none
    QByteArrayView appName;         // the tag's program ("dnsmasq"); empty without a tag
    QByteArrayView processId;       // "123" of "dnsmasq[123]:"; empty when not given
    QByteArrayView text;            // the rest, after the tag's colon and one blank
};

// Reads `line`; the views point into it. `year` decides whether the time
// stamp's day exists (29 February).
RouterHeader parseRouterHeader(QByteArrayView line, int year);

} // namespace Forward
