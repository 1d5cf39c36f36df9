#pragma once

#include "common/regionaltime.h"
#include "syslog/message.h"

#include <QByteArray>
#include <QDateTime>
#include <optional>

// The log line: the one text form of a received message that the list, the
// daily log file, the saved list and the line analysis all share.
// Layout: time stamp, ": ", host, " >>", facility and severity label, "<<",
// the datagram text as received (CR and LF written as "#015" and "#012").
namespace Syslog {

// The facility name followed by the severity suffix, for example
// "Kernel.Warning"; facility 4 is "SECURITY1" alone, above 23 the label is empty.
QByteArray facilitySeverityLabel(quint8 facility, quint8 severity);

// English weekday abbreviation ("Mon".."Sun"), a blank, then the regional date
// and time padded with blanks to 20 characters (longer text is not cut).
QByteArray LogTimeStamp(const QDateTime &now, const Util::RegionalFormats &formats);

// The seven pieces joined. In the host name and the raw text CR becomes "#015"
// and LF "#012", so one datagram is always one line; every other byte stays.
QByteArray composeLogLine(const QByteArray &timeStamp, const SyslogMessage &message);

// The status caption for a line in which the router announces its new address
// ("Local IP address changed to ..."), or nullopt when the line has no such phrase.
std::optional<QByteArray> announcedAddressCaption(const QByteArray &line);

} // namespace Syslog
