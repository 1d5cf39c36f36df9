#pragma once

#include "feed/messages.h"

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <variant>

// The client's side of the wire format. A "line" message as the server
// writes it is read by a short path of its own, so a flood of lines costs the
// window little; every other message, and a line written any other valid way,
// goes through the JSON parser.
namespace Feed {

// A message of a type this client does not know, from a newer server; ignored.
struct UnknownMessage
{
    QString type;
};

using Message = std::variant<Hello, Line, DayChange, Status, Alert, Skipped, UnknownMessage>;

// One message, without its line feed. Nothing when the line is no message of
// this protocol: not a JSON object, no "type", a field of the wrong kind, or a
// line's text with a character beyond U+00FF.
std::optional<Message> decodeMessage(QByteArrayView json);

} // namespace Feed
