/*
 * Appends messages to a syslog stream buffer in one of two framings; appendFrame picks the framing
 * and skips messages that have no frame.
 */
#include "forward/framing.h"

namespace Forward {

void appendOctetCountedFrame(QByteArray &stream, QByteArrayView message)
{
    // The count is in bytes, so "hello" is written as "5 hello".
    stream.append(QByteArray::number(message.size()));
    stream.append(' ');
    stream.append(message);
}

void appendLineFeedFrame(QByteArray &stream, QByteArrayView message)
{
    if (message.endsWith('\n'))
        message.chop(1);
    // A trailing line feed is already chopped, so "a\nb\n" is written as "a#012b\n"; each inner
    // feed between pieces becomes "#012".
    for (qsizetype start = 0; start < message.size();) {
        qsizetype lineFeed = message.indexOf('\n', start);
        if (lineFeed < 0)
            lineFeed = message.size();
        stream.append(message.sliced(start, lineFeed - start));
        if (lineFeed < message.size())
            stream.append("#012", 4);
        start = lineFeed + 1;
    }
    stream.append('\n');
}

void appendFrame(QByteArray &stream, QByteArrayView message, Framing framing)
{
    if (framing == Framing::OctetCounted) {
        if (!message.isEmpty())
            appendOctetCountedFrame(stream, message);
    } else if (!message.isEmpty() && message != QByteArrayView("\n")) {
        appendLineFeedFrame(stream, message);
    }
}

} // namespace Forward
