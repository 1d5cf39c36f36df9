#pragma once

#include "feed/messages.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>
#include <vector>

// The server's side of the wire format: each message becomes one JSON object
// and a line feed. Written by hand for the lines, which every batch of
// received lines passes through once, whatever the number of clients: a
// batch is sized in one pass and written into one allocation in a second.
//
// A line's text is single-byte text; each byte goes out as the character of
// the same value (U+0000 to U+00FF), so the JSON stays valid UTF-8 whatever
// the router sent: '"', '\' and the control characters are escaped, bytes
// from 0x80 on become two bytes of UTF-8.
namespace Feed {

// Appends `bytes` as a JSON string (quotes included), one character per byte.
void appendLatin1String(QByteArray &out, QByteArrayView bytes);
// Appends `text` as a JSON string (quotes included) in UTF-8.
void appendString(QByteArray &out, QStringView text);

// One "line" message per line, in one piece of memory.
struct EncodedLines
{
    QByteArray bytes;
    std::vector<qint32> starts; // where each line's message starts in bytes
};
// The lines numbered from `firstSeq` on.
EncodedLines encodeLines(const QList<QByteArray> &lines, qint64 firstSeq);

QByteArray encodeHello(const Hello &hello);
QByteArray encodeStatus(const Status &status);
QByteArray encodeAlert(const Alert &alert);
QByteArray encodeSkipped(qint64 count);
QByteArray encodeDayChange(const QDate &day);

} // namespace Feed
