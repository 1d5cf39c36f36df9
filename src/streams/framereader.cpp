/*
 * Runs the framing as a state machine over each chunk. read() dispatches on m_state to a handler
 * that consumes a prefix of the chunk and returns how many bytes it used, and loops until the
 * chunk is used up, so a frame may span any number of calls. m_partial holds a frame's bytes only
 * while it spans calls; a frame found whole inside one chunk is handed on as a view of that chunk.
 * finish() flushes what the stream's end left behind and resets to FrameStart.
 */
#include "streams/framereader.h"

#include <algorithm>
#include <cstring>

namespace Streams {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The index of the first line feed in `bytes`, -1 when there is none.
qsizetype lineFeedIn(QByteArrayView bytes)
{
    const void *found = std::memchr(bytes.data(), '\n', size_t(bytes.size()));
    return found ? static_cast<const char *>(found) - bytes.data() : -1;
}

} // namespace

void FrameReader::read(QByteArrayView bytes, const FrameSink &sink)
{
    // Every pass either consumes bytes or changes state, so the loop always ends; e.g. readLength
    // may return 0, but only after switching to Line.
    while (!bytes.isEmpty()) {
        qsizetype used = 0;
        switch (m_state) {
        case State::FrameStart:
            m_length = 0;
            // Only the frame's first byte decides: "12 abc" goes to Length, "<13>..." to Line.
            m_state = isDigit(bytes.front()) ? State::Length : State::Line;
            continue;
        case State::Length:
            used = readLength(bytes);
            break;
        case State::Counted:
            used = readCounted(bytes, sink);
            break;
        case State::Line:
            used = readLine(bytes, sink);
            break;
        case State::SkipCounted:
            used = skipCounted(bytes);
            break;
        case State::SkipLine:
            used = skipLine(bytes);
            break;
        }
        bytes = bytes.sliced(used);
    }
}

void FrameReader::finish(const FrameSink &sink)
{
    switch (m_state) {
    case State::Length:
    case State::Line:
        // Digits with no blank after them are a line too: a stream ending in "42" hands on "42".
        handOnLine(m_partial, sink);
        break;
    case State::Counted:
        // What arrived of the short frame is still handed on, unless none of it did.
        ++m_cutShort;
        if (!m_partial.isEmpty())
            sink(m_partial);
        break;
    case State::FrameStart:
    case State::SkipCounted:
    case State::SkipLine:
        break;
    }
    m_partial.clear();
    m_state = State::FrameStart;
}

// The digits are kept in m_partial as they come, in case they turn out to be
// the start of a line.
qsizetype FrameReader::readLength(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Here m_partial holds only the digits, so its size is the digit count; the limit matters
        // for leading zeros, as "0000000005 x" is read as a line.
        if (isDigit(c) && m_partial.size() < MaxLengthDigits) {
            m_partial.append(c);
            m_length = m_length * 10 + (c - '0');
            if (m_length <= MaxCountedBytes)
                continue;
            // The digit that pushed the length past MaxCountedBytes, e.g. the seventh of 1048577,
            // is consumed with the others and starts the line.
            readAsLine();
            return i + 1;
        }
        // m_length > 0 rules out "0 " and "00 ": a zero length is a bad one.
        if (c == ' ' && m_length > 0) {
            m_partial.clear();
            m_remaining = m_length;
            m_state = State::Counted;
            return i + 1;
        }
        // The digits stay in m_partial as the line's start: "12ab\n" hands on "12ab".
        readAsLine();
        return i; // this byte belongs to the line
    }
    return bytes.size();
}

void FrameReader::readAsLine()
{
    ++m_badLengths;
    m_state = State::Line;
}

qsizetype FrameReader::readCounted(QByteArrayView bytes, const FrameSink &sink)
{
    // Takes no more than the frame still needs; the rest of the chunk belongs to the next frame.
    const QByteArrayView part = bytes.first(qsizetype(std::min<qint64>(m_remaining, bytes.size())));
    m_remaining -= part.size();
    const qsizetype room = MaxFrameBytes - m_partial.size();
    // Length 70000 in one chunk: 65536 bytes are handed on and the other 4464 passed over in this
    // same call; if bytes of the frame are still to come, SkipCounted passes them over.
    if (part.size() > room) {
        handOnCut(part.first(room), sink, m_remaining > 0 ? State::SkipCounted : State::FrameStart);
        return part.size();
    }
    if (m_remaining > 0) {
        m_partial.append(part);
        return part.size();
    }
    // A frame found whole in this chunk is handed on from the chunk, never copied into m_partial.
    if (m_partial.isEmpty()) {
        sink(part);
    } else {
        m_partial.append(part);
        sink(m_partial);
        m_partial.clear();
    }
    m_state = State::FrameStart;
    return part.size();
}

qsizetype FrameReader::readLine(QByteArrayView bytes, const FrameSink &sink)
{
    const qsizetype lineFeed = lineFeedIn(bytes);
    // The line feed is left out of the part, but the returns below consume it.
    const QByteArrayView part = lineFeed < 0 ? bytes : bytes.first(lineFeed);
    const qsizetype room = MaxFrameBytes - m_partial.size();
    // With the line feed in this chunk the rest of the line up to it is dropped here; without it,
    // SkipLine drops bytes up to the line feed still to come.
    if (part.size() > room) {
        handOnCut(part.first(room), sink, lineFeed < 0 ? State::SkipLine : State::FrameStart);
        return lineFeed < 0 ? bytes.size() : lineFeed + 1;
    }
    if (lineFeed < 0) {
        m_partial.append(part);
        return bytes.size();
    }
    if (m_partial.isEmpty()) {
        handOnLine(part, sink);
    } else {
        m_partial.append(part);
        handOnLine(m_partial, sink);
        m_partial.clear();
    }
    m_state = State::FrameStart;
    return lineFeed + 1;
}

qsizetype FrameReader::skipCounted(QByteArrayView bytes)
{
    const qsizetype skipped = qsizetype(std::min<qint64>(m_remaining, bytes.size()));
    m_remaining -= skipped;
    if (m_remaining == 0)
        m_state = State::FrameStart;
    return skipped;
}

qsizetype FrameReader::skipLine(QByteArrayView bytes)
{
    const qsizetype lineFeed = lineFeedIn(bytes);
    if (lineFeed < 0)
        return bytes.size();
    m_state = State::FrameStart;
    return lineFeed + 1;
}

void FrameReader::handOnLine(QByteArrayView line, const FrameSink &sink)
{
    // Only one carriage return goes: "a\r\r\n" hands on "a\r".
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.isEmpty())
        sink(line);
}

void FrameReader::handOnCut(QByteArrayView head, const FrameSink &sink, State next)
{
    ++m_cutFrames;
    // Callers pass a head no longer than the room left, so m_partial never grows past
    // MaxFrameBytes.
    if (m_partial.isEmpty()) {
        sink(head);
    } else {
        m_partial.append(head);
        sink(m_partial);
        m_partial.clear();
    }
    m_state = next;
}

} // namespace Streams
