#include "feed/protocol/encoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace Feed {

namespace {

// How one byte is written inside a JSON string.
enum class Escape : quint8
{
    None,    // as it is
    Short,   // \" \\ \b \f \n \r \t
    Unicode, // \u00XX
    TwoByte, // Latin-1 only: the two bytes of UTF-8 for U+0080 to U+00FF
};

constexpr std::array<Escape, 256> escapeTable(bool latin1)
{
    std::array<Escape, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        if (byte < 0x20)
            table[byte] = Escape::Unicode;
        else if (byte >= 0x80 && latin1)
            table[byte] = Escape::TwoByte;
        else
            table[byte] = Escape::None;
    }
    for (const char shortForm : {'\b', '\f', '\n', '\r', '\t', '"', '\\'})
        table[quint8(shortForm)] = Escape::Short;
    return table;
}

constexpr std::array<Escape, 256> Latin1Escapes = escapeTable(true);
// UTF-8 text is written as it is, apart from quotes, backslashes and controls.
constexpr std::array<Escape, 256> Utf8Escapes = escapeTable(false);

constexpr std::array<quint8, 256> extraBytesTable()
{
    std::array<quint8, 256> extra{};
    for (int byte = 0; byte < 256; ++byte) {
        switch (Latin1Escapes[byte]) {
        case Escape::None:
            extra[byte] = 0;
            break;
        case Escape::Short:
        case Escape::TwoByte:
            extra[byte] = 1;
            break;
        case Escape::Unicode:
            extra[byte] = 5;
            break;
        }
    }
    return extra;
}

// The bytes a Latin-1 byte needs beyond its own one.
constexpr std::array<quint8, 256> Latin1ExtraBytes = extraBytesTable();

// Most lines need no escape at all, so they are tested eight bytes at a time
// first: a byte below 0x20 leaves its top bit set after subtracting 0x20
// (unless its own top bit was set), a quote or a backslash becomes a zero byte
// when XORed with it, and a zero byte leaves its top bit set after subtracting
// 1. A borrow reaches past a byte only when that byte is already found out.
bool needsNoEscape(QByteArrayView bytes)
{
    constexpr quint64 ones = 0x0101010101010101u;
    constexpr quint64 topBits = 0x8080808080808080u;
    const auto hasZeroByte = [](quint64 word) {
        return (word - ones) & ~word & topBits;
    };
    const char *const data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    for (; at + qsizetype(sizeof(quint64)) <= size; at += sizeof(quint64)) {
        quint64 word;
        std::memcpy(&word, data + at, sizeof word);
        const quint64 belowSpace = (word - ones * 0x20) & ~word & topBits;
        const quint64 special = hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\'));
        if (belowSpace | (word & topBits) | special)
            return false;
    }
    return std::all_of(data + at, data + size,
                       [](char c) { return Latin1Escapes[quint8(c)] == Escape::None; });
}

qsizetype escapedLatin1Size(QByteArrayView bytes)
{
    if (needsNoEscape(bytes))
        return bytes.size();
    qsizetype size = bytes.size();
    for (const char byte : bytes)
        size += Latin1ExtraBytes[quint8(byte)];
    return size;
}

char shortForm(quint8 byte)
{
    switch (byte) {
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    default:
        return char(byte); // '"' and '\'
    }
}

// Writes the escaped bytes at `out`, which has room for them; returns the end.
char *writeEscaped(char *out, QByteArrayView bytes, const std::array<Escape, 256> &table)
{
    static constexpr char Hex[] = "0123456789abcdef";
    for (const char c : bytes) {
        const quint8 byte = quint8(c);
        switch (table[byte]) {
        case Escape::None:
            *out++ = c;
            break;
        case Escape::Short:
            *out++ = '\\';
            *out++ = shortForm(byte);
            break;
        case Escape::Unicode:
            std::memcpy(out, "\\u00", 4);
            out[4] = Hex[byte >> 4];
            out[5] = Hex[byte & 0xf];
            out += 6;
            break;
        case Escape::TwoByte:
            *out++ = char(0xc0 | (byte >> 6));
            *out++ = char(0x80 | (byte & 0x3f));
            break;
        }
    }
    return out;
}

void appendEscaped(QByteArray &out, QByteArrayView bytes, const std::array<Escape, 256> &table)
{
    const qsizetype start = out.size();
    // The longest form of every byte; cut back to what was written.
    out.resize(start + 2 + 6 * bytes.size());
    char *end = out.data() + start;
    *end++ = '"';
    end = writeEscaped(end, bytes, table);
    *end++ = '"';
    out.truncate(end - out.constData());
}

constexpr QByteArrayView LinePrefix = R"({"type":"line","seq":)";
constexpr QByteArrayView TextKey = R"(,"text":")";
constexpr QByteArrayView LineSuffix = "\"}\n";

char *writeView(char *out, QByteArrayView view)
{
    if (!view.isEmpty()) // an empty line's data may be null
        std::memcpy(out, view.data(), size_t(view.size()));
    return out + view.size();
}

constexpr int MaxDigits = 20;

// The digits of consecutive numbers, counted without dividing.
class DigitCounter
{
public:
    explicit DigitCounter(qint64 first)
    {
        while (m_nextPower <= first) {
            ++m_digits;
            m_nextPower *= 10;
        }
    }
    int digits(qint64 number)
    {
        while (number >= m_nextPower) {
            ++m_digits;
            m_nextPower *= 10;
        }
        return m_digits;
    }

private:
    int m_digits = 1;
    qint64 m_nextPower = 10;
};

// Builds one message object: {"type":"<type>", then each field in turn.
class ObjectWriter
{
public:
    explicit ObjectWriter(QByteArrayView type)
    {
        m_out.reserve(128);
        m_out.append(R"({"type":")").append(type).append('"');
    }

    ObjectWriter &field(QByteArrayView key, qint64 number)
    {
        char digits[MaxDigits];
        const auto end = std::to_chars(digits, digits + MaxDigits, number).ptr;
        return name(key).append(QByteArrayView(digits, end - digits));
    }
    ObjectWriter &field(QByteArrayView key, bool value)
    {
        name(key).append(value ? "true" : "false");
        return *this;
    }
    ObjectWriter &field(QByteArrayView key, QStringView text)
    {
        name(key);
        appendString(m_out, text);
        return *this;
    }
    // Fields that only some messages of a type carry.
    ObjectWriter &fieldIfAny(QByteArrayView key, QStringView text)
    {
        return text.isEmpty() ? *this : field(key, text);
    }

    QByteArray finish() { return m_out.append("}\n"); }

private:
    ObjectWriter &name(QByteArrayView key)
    {
        m_out.append(",\"").append(key).append("\":");
        return *this;
    }
    ObjectWriter &append(QByteArrayView bytes)
    {
        m_out.append(bytes);
        return *this;
    }

    QByteArray m_out;
};

} // namespace

void appendLatin1String(QByteArray &out, QByteArrayView bytes)
{
    appendEscaped(out, bytes, Latin1Escapes);
}

void appendString(QByteArray &out, QStringView text)
{
    appendEscaped(out, text.toUtf8(), Utf8Escapes);
}

EncodedLines encodeLines(const QList<QByteArray> &lines, qint64 firstSeq)
{
    const qsizetype fixedSize = LinePrefix.size() + TextKey.size() + LineSuffix.size();
    qsizetype total = 0;
    std::vector<qsizetype> textSizes;
    textSizes.reserve(size_t(lines.size()));
    DigitCounter digits(firstSeq);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        textSizes.push_back(escapedLatin1Size(lines[i]));
        total += fixedSize + digits.digits(firstSeq + i) + textSizes.back();
    }

    EncodedLines encoded{QByteArray(total, Qt::Uninitialized), {}};
    encoded.starts.reserve(size_t(lines.size()));
    char *const begin = encoded.bytes.data();
    char *out = begin;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        encoded.starts.push_back(qint32(out - begin));
        out = writeView(out, LinePrefix);
        out = std::to_chars(out, out + MaxDigits, firstSeq + i).ptr;
        out = writeView(out, TextKey);
        const QByteArray &text = lines[i];
        // Most lines need no escape at all.
        if (textSizes[size_t(i)] == text.size())
            out = writeView(out, text);
        else
            out = writeEscaped(out, text, Latin1Escapes);
        out = writeView(out, LineSuffix);
    }
    Q_ASSERT(out == begin + total);
    return encoded;
}

QByteArray encodeHello(const Hello &hello)
{
    ObjectWriter writer("hello");
    writer.field("version", qint64(hello.version))
        .field("program", hello.program)
        .field("pid", hello.pid)
        .field("run", hello.run);
    if (hello.day.isValid())
        writer.field("day", hello.day.toString(Qt::ISODate));
    writer.field("first", hello.first).field("backfill", hello.backfill).field("seeded", hello.seeded);
    if (!hello.directory.isEmpty())
        writer.field("dir", hello.directory);
    return writer.finish();
}

QByteArray encodeStatus(const Status &status)
{
    return ObjectWriter("status")
        .field("receiving", status.receiving)
        .field("reason", status.reason)
        .field("rate", status.rate)
        .field("lostToOverload", status.lostToOverload)
        .field("ignoredSenders", status.ignoredSenders)
        .field("forwarding", status.forwarding)
        .field("forwardingLosses", status.forwardingLosses)
        .field("savingFailure", status.savingFailure)
        .finish();
}

QByteArray encodeAlert(const Alert &alert)
{
    ObjectWriter writer("alert");
    writer.field("kind", alert.kind).field("text", alert.text).fieldIfAny("source", alert.source);
    if (alert.ports > 0)
        writer.field("ports", alert.ports);
    writer.fieldIfAny("old", alert.oldAddress).fieldIfAny("new", alert.newAddress);
    writer.fieldIfAny("location", alert.location);
    if (alert.growing)
        writer.field("growing", true);
    return writer.finish();
}

QByteArray encodeSkipped(qint64 count)
{
    return ObjectWriter("skipped").field("count", count).finish();
}

QByteArray encodeDayChange(const QDate &day)
{
    return ObjectWriter("day").field("day", day.toString(Qt::ISODate)).finish();
}

} // namespace Feed
