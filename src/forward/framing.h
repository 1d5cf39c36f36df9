#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Syslog over TCP with octet counting (RFC 6587): each message is preceded by
// its length in bytes in decimal and a blank, so a message may hold any bytes,
// line breaks included, and the receiver still finds where it ends. The
// framing has no form for an empty message.
namespace Forward {

void appendOctetCountedFrame(QByteArray &stream, QByteArrayView message);

} // namespace Forward
