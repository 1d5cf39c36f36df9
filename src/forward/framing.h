#pragma once

#include "forward/settings.h"

#include <QByteArray>
#include <QByteArrayView>

// Syslog over a TCP or TLS stream, one message after the other.
// Octet counting (RFC 6587): each message is preceded by its length in bytes
// in decimal and a blank, so a message may hold any bytes, line breaks
// included, and the receiver still finds where it ends.
// Line feeds: each message is one line. A receiver that splits at line feeds
// would cut a message with a line feed inside into several, so such a line
// feed is written as "#012" (the escape rsyslog and syslog-ng write for it
// too), and one at the end of the message, which many senders add, is
// dropped.
// Neither framing has a form for an empty message.
namespace Forward {

void appendOctetCountedFrame(QByteArray &stream, QByteArrayView message);
void appendLineFeedFrame(QByteArray &stream, QByteArrayView message);

// Appends `message` framed as `framing` says; an empty message adds nothing
// (nor does one that is only a line feed, as a line).
void appendFrame(QByteArray &stream, QByteArrayView message, Framing framing);

} // namespace Forward
