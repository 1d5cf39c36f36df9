#pragma once

#include "common/regionaltime.h"

#include <QByteArray>
#include <QDate>
#include <QString>

// A day of a home router's log as Corvane stores it, for the history
// benchmark: composed log lines (the program's own time stamp and label) of
// packet-filter drops, DHCP, DNS and log-in lines, about 250 bytes each. The
// same day and count always give the same bytes.
//
// Two searches match about one line in a thousand: the fixed string
// RouterDay::FixedNeedle (one source address) and the regular expression
// RouterDay::RegexNeedle (telnet probes); no other line holds either.
namespace BenchHistory {

struct RouterDay
{
    static constexpr const char *FixedNeedle = "SRC=185.220.101.47";
    static constexpr const char *RegexNeedle = "DPT=(23|2323)\\b";
    // How many lines in a million carry each needle.
    static constexpr int NeedlesPerMillion = 1000;
};

// The formats the stamps are written in (a German desktop's).
Util::RegionalFormats benchFormats();

// The `index`-th line of `day` when the day holds `lineCount` lines.
QByteArray routerLine(const QDate &day, int index, int lineCount);

// Writes `lineCount` lines of `day`, each ending in CR LF, to `path`.
// Returns false when the file cannot be written.
bool writeRouterDay(const QString &path, const QDate &day, int lineCount);

} // namespace BenchHistory
