#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <functional>

// Syslog messages on a TCP stream (RFC 6587), told apart the way rsyslog's
// imtcp tells them: a frame that starts with a digit is octet-counted (its
// length in decimal, a blank, then that many bytes), any other frame ends at
// a line feed. The choice is made afresh at the start of every frame, so one
// connection may mix both.
// - Line feed framing: the line feed ends the frame and is not part of it, nor
//   is one carriage return right before it (senders that end lines with CR LF
//   give the same message as those that end them with LF). Empty lines carry
//   no message and are passed over.
// - A length that is no usable length (a digit string ended by anything but a
//   blank, zero, longer than MaxLengthDigits or above MaxCountedBytes) is
//   counted, and the frame is read as a line instead, its digits kept as the
//   line's first bytes: the stream stays readable, nothing is swallowed.
// - A frame longer than MaxFrameBytes is handed on at once with its first
//   MaxFrameBytes bytes and counted; the rest of it is passed over.
// - finish() hands on what the stream's end cut off: a last line without its
//   line feed, and an octet-counted frame that ended before its length
//   (counted).
// Memory per reader is bounded by MaxFrameBytes, whatever the stream holds.
namespace Streams {

class FrameReader
{
public:
    // Each frame found, valid for the call only.
    using FrameSink = std::function<void(QByteArrayView frame)>;

    static constexpr qsizetype MaxFrameBytes = 64 * 1024;
    // The largest length taken as one: frames beyond MaxFrameBytes up to this
    // are cut, larger numbers are no syslog frame's length.
    static constexpr qint64 MaxCountedBytes = 1024 * 1024;
    static constexpr int MaxLengthDigits = 9;

    // Reads the next bytes of the stream, handing each complete frame to `sink`
    // in order.
    void read(QByteArrayView bytes, const FrameSink &sink);
    // The stream has ended: hands on the frame it cut off, if any, and starts over.
    void finish(const FrameSink &sink);

    // Whether part of a frame has been read: the stream would cut it off now.
    bool inFrame() const { return m_state != State::FrameStart; }

    quint64 cutFrames() const { return m_cutFrames; }   // longer than MaxFrameBytes
    quint64 badLengths() const { return m_badLengths; } // read as a line instead
    quint64 cutShort() const { return m_cutShort; }     // octet-counted, the stream ended inside

private:
    enum class State
    {
        FrameStart,
        Length,      // the digits of an octet count
        Counted,     // the bytes of an octet-counted frame
        Line,        // the bytes of a line
        SkipCounted, // the rest of an octet-counted frame cut at MaxFrameBytes
        SkipLine,    // the rest of a line cut at MaxFrameBytes
    };

    qsizetype readLength(QByteArrayView bytes);
    qsizetype readCounted(QByteArrayView bytes, const FrameSink &sink);
    qsizetype readLine(QByteArrayView bytes, const FrameSink &sink);
    qsizetype skipCounted(QByteArrayView bytes);
    qsizetype skipLine(QByteArrayView bytes);
    void readAsLine();
    void handOnLine(QByteArrayView line, const FrameSink &sink);
    void handOnCut(QByteArrayView head, const FrameSink &sink, State next);

    State m_state = State::FrameStart;
    QByteArray m_partial;   // the frame so far, when it spans reads
    qint64 m_length = 0;    // the octet count as read so far
    qint64 m_remaining = 0; // bytes of the counted frame still to come
    quint64 m_cutFrames = 0;
    quint64 m_badLengths = 0;
    quint64 m_cutShort = 0;
};

} // namespace Streams
