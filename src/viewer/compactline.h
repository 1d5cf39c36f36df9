#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The compact form of a log line, for reading router lines message first. A
// stored line starts with about 60 characters of receive time, host, label,
// priority, the router's own time and the host again; the compact form keeps
// a short leading column (the receive time as hh:mm:ss and the host, padded to
// a fixed width) and then the router's message:
//
//   RFC 3164  "<4>Oct 12 14:05:09 router kernel: DROP ..." gives "kernel: DROP ..."
//   RFC 5424  "<13>1 2024-03-05T14:05:09Z router app 42 - [sd] msg" gives
//             "app[42]: msg", with the host taken from the header and the
//             byte-order mark before the message left out
//
// Line ends the router sent along ("#012", "#015" at the end) are left out
// too. Only what is shown changes: the stored line stays whole for copying,
// saving and the line commands. A line not in the log line layout keeps its
// text, without those trailing line ends.
namespace Viewer {

// The width the host is padded to: an IPv4 address fits.
constexpr qsizetype compactHostWidth = 15;

QByteArray compactLine(QByteArrayView line);

} // namespace Viewer
