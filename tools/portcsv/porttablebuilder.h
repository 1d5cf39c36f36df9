#pragma once

#include "portcsv/csvreader.h"

#include <QByteArray>
#include <QList>

// Turns the IANA "Service Name and Transport Protocol Port Number Registry"
// into the program's port table port.csv: one line per assigned service and
// port, ending in CR LF, in the layout the Port Info look-up cuts apart:
//   80,80,"tcp","http","World Wide Web HTTP",""
// The look-up drops the key and the following ," and the closing ,"" and
// shows the fields joined by " = ".
namespace PortCsv {

// The port table for the registry's records. Records without a service name
// or a port number are left out (the unassigned and reserved ranges among
// them); a record without a transport protocol keeps an empty protocol field;
// an assigned range gets one line per port. An empty description is left out
// rather than shown as "".
// Throws Util::Error when a column is missing or a port number is malformed.
QByteArray buildPortTable(const QList<CsvRecord> &registry);

// A registry field as plain ASCII on one line: double quotes dropped, line
// breaks and runs of white space made one blank, accented letters reduced to
// their base letter (Unicode NFKD) and any other non-ASCII character dropped.
QByteArray plainAscii(const QByteArray &utf8);

} // namespace PortCsv
