#pragma once

#include <QByteArrayView>
#include <optional>

// The fields of a packet-filter line that the alerts and the statistics
// count: "SRC=", "DPT=" and "PROTO=", each a token at the start of the line or
// after a blank ("MACSRC=" is not "SRC="), its value running to the next
// blank. Cheap enough to run on every line of a flood: the values are views
// into the line, so reading them allocates nothing.
namespace Insight {

// Values longer than an IPv6 address are cut; a value is data only.
constexpr qsizetype maxFilterValueLength = 45;

struct FilterFields
{
    QByteArrayView source;       // empty when the line has no "SRC="
    std::optional<quint16> port; // a "DPT=" of 0 to 65535 in decimal digits
    QByteArrayView protocol;     // empty when the line has no "PROTO="
};

// nullopt for a line that carries none of the three tokens. The fields are
// valid as long as the line is.
std::optional<FilterFields> readFilterFields(QByteArrayView line);
std::optional<FilterFields> readFilterFields(QByteArray &&line) = delete;

} // namespace Insight
