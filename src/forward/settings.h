#pragma once

#include <QString>
#include <QtGlobal>

// The forwarding settings beside ForwardTo, read from their texts in
// corvane.ini. Each reader takes the text as the user wrote it (blanks around
// it and the case of words do not matter) and throws Util::Error naming the
// value when it is none of those allowed.
namespace Forward {

// How messages are told apart on a TCP or TLS stream.
enum class Framing
{
    // Each message preceded by its length (RFC 6587 octet counting): any byte
    // may be in it. rsyslog's imtcp and syslog-ng's syslog() source read it.
    OctetCounted,
    // Each message ended by a line feed: a line feed inside a message becomes
    // "#012" and one at its end is dropped, so every message is one line.
    // syslog-ng's network() source, Fluent Bit and Logstash read it.
    LineFeed,
};

// What is sent for each datagram.
enum class Format
{
    Raw,     // its bytes as the router sent them
    Rfc5424, // an RFC 5424 message built from them (see rfc5424.h)
};

// ForwardFraming: "octet" or "lf"; empty is "octet".
Framing parseForwardFraming(const QString &text);

// ForwardFormat: "raw" or "rfc5424"; empty is "raw".
Format parseForwardFormat(const QString &text);

// ForwardCa: a file of PEM certificates whose authorities alone are trusted
// for TLS, instead of the system's. Returns the path as written (empty: the
// system's authorities); throws when the file cannot be read or holds no
// certificate.
QString checkedForwardCa(const QString &path);

// ForwardQueueMiB: what the queue on disk may take, in MiB (0 to 1048576; 0
// keeps no queue on disk); empty is DefaultQueueMiB. Returns bytes.
constexpr qint64 DefaultQueueMiB = 256;
qint64 parseForwardQueueMiB(const QString &text);

} // namespace Forward
