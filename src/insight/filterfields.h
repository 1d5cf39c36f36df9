#pragma once

#include <QByteArray>
#include <optional>

// The fields of a packet-filter line that the alerts and the statistics
// count: "SRC=", "DPT=" and "PROTO=", each a token at the start of the line or
// after a blank ("MACSRC=" is not "SRC="), its value running to the next
// blank. Cheap enough to run on every line of a flood.
namespace Insight {

struct FilterFields
{
    QByteArray source;           // empty when the line has no "SRC="
    std::optional<quint16> port; // a "DPT=" of 0 to 65535 in decimal digits
    QByteArray protocol;         // empty when the line has no "PROTO="
};

// nullopt for a line that carries none of the three tokens.
std::optional<FilterFields> readFilterFields(const QByteArray &line);

} // namespace Insight
