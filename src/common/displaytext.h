#pragma once

#include <QByteArrayView>
#include <QString>

// How stored single-byte text appears on screen. The bytes are whatever the
// router sent: they are read as UTF-8 when they are valid UTF-8, otherwise one
// character per byte (Latin-1). Control characters become visible symbols, so
// nothing in a line stays invisible or breaks it. The stored bytes themselves
// are never changed.
namespace Util {

// A log line as one line of text: every control character, line breaks
// included, becomes a visible symbol.
QString displayText(QByteArrayView line);

// Text meant to span lines (a balloon): CR LF, a lone CR and a lone LF each
// break the line; every other control character becomes a visible symbol.
QString displayMultiLineText(QByteArrayView text);

} // namespace Util
