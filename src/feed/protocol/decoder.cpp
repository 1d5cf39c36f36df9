/*
 * Turns one JSON message of the feed into a Message. A "line" in the server's exact form takes a
 * fast path that scans bytes directly. Everything else, including lines with other key order or
 * spacing, goes through QJsonDocument and is dispatched on its "type". Missing optional fields
 * fall back to empty text, zero or false, while a required field that is absent or malformed
 * yields nothing.
 */
#include "feed/protocol/decoder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace Feed {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The body of a JSON string from `in` to its closing quote, each character
// back to the byte of the same value. The position after the closing quote,
// or nullptr where the body is anything but plain Latin-1 JSON.
const char *readLatin1Body(const char *in, const char *end, QByteArray &text)
{
    // A decoded body is never longer than its encoded form, so `end - in` bytes suffice and
    // writing needs no bounds checks; the text is cut to size at the closing quote.
    text.resize(end - in);
    char *out = text.data();
    while (in < end) {
        const quint8 byte = quint8(*in++);
        if (byte == '"') {
            text.truncate(out - text.constData());
            return in;
        }
        // Printable ASCII other than the backslash is copied. A lead byte 0xc2 or 0xc3 with a
        // continuation byte folds back to one byte, e.g. 0xc3 0xa9 gives (0x03<<6)|0x29 = 0xe9.
        if (byte >= 0x20 && byte < 0x80 && byte != '\\') {
            *out++ = char(byte);
        } else if (byte == 0xc2 || byte == 0xc3) {
            // U+0080 to U+00FF in UTF-8.
            if (in == end || (quint8(*in) & 0xc0) != 0x80)
                return nullptr;
            *out++ = char(((byte & 0x03) << 6) | (quint8(*in++) & 0x3f));
        } else if (byte == '\\' && in < end) {
            switch (const char escaped = *in++) {
            case '"':
            case '\\':
            case '/':
                *out++ = escaped;
                break;
            case 'b':
                *out++ = '\b';
                break;
            case 'f':
                *out++ = '\f';
                break;
            case 'n':
                *out++ = '\n';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 't':
                *out++ = '\t';
                break;
            case 'u': {
                if (end - in < 4)
                    return nullptr;
                int value = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexValue(*in++);
                    if (digit < 0)
                        return nullptr;
                    value = value * 16 + digit;
                }
                if (value > 0xff)
                    return nullptr;
                *out++ = char(value);
                break;
            }
            default:
                return nullptr;
            }
        } else {
            // A raw control character, a character beyond U+00FF or broken UTF-8.
            return nullptr;
        }
    }
    return nullptr;
}

bool skipLiteral(const char *&in, const char *end, QByteArrayView literal)
{
    // Compares the literal byte for byte and advances past it only on a match, leaving `in`
    // unmoved otherwise.
    if (end - in < literal.size() || QByteArrayView(in, literal.size()) != literal)
        return false;
    in += literal.size();
    return true;
}

// A "line" message exactly as the server writes it; anything else is left to
// the JSON parser.
std::optional<Line> readCanonicalLine(QByteArrayView json)
{
    const char *in = json.data();
    const char *const end = in + json.size();
    if (!skipLiteral(in, end, R"({"type":"line","seq":)"))
        return std::nullopt;
    Line line;
    const char *digits = in;
    // At most 18 digits are taken, so the value stays below 10^18 and cannot overflow qint64. A
    // 19th digit is left in place, the text key check then fails, and the message goes to the JSON
    // parser.
    while (in < end && *in >= '0' && *in <= '9' && in - digits < 18)
        line.seq = line.seq * 10 + (*in++ - '0');
    if (in == digits || !skipLiteral(in, end, R"(,"text":")"))
        return std::nullopt;
    in = readLatin1Body(in, end, line.text);
    // Any trailing byte, even whitespace, sends the message to the JSON parser instead.
    if (!in || !skipLiteral(in, end, "}") || in != end)
        return std::nullopt;
    return line;
}

std::optional<qint64> integerField(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    // toInteger returns -1 for a fractional or out-of-range number, so it is rejected along with
    // real negatives, e.g. 2.5 gives nothing; isDouble rejects strings and other non-numbers.
    constexpr qint64 NotWhole = -1;
    const qint64 number = value.toInteger(NotWhole);
    if (!value.isDouble() || number < 0)
        return std::nullopt;
    return number;
}

qint64 integerOrZero(const QJsonObject &object, QLatin1StringView key)
{
    return integerField(object, key).value_or(0);
}

QString text(const QJsonObject &object, QLatin1StringView key)
{
    return object.value(key).toString();
}

std::optional<QDate> dateField(const QJsonObject &object, QLatin1StringView key)
{
    // An absent or non-string field gives an empty string, which makes an invalid date and so
    // nothing.
    const QDate day = QDate::fromString(text(object, key), Qt::ISODate);
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

std::optional<Message> readHello(const QJsonObject &object)
{
    const auto version = integerField(object, QLatin1StringView("version"));
    // The version is the only required field of a hello; "first" defaults to 1 and a missing or
    // bad day to an invalid QDate.
    if (!version)
        return std::nullopt;
    Hello hello;
    hello.version = int(*version);
    hello.program = text(object, QLatin1StringView("program"));
    hello.pid = integerOrZero(object, QLatin1StringView("pid"));
    hello.run = text(object, QLatin1StringView("run"));
    hello.day = dateField(object, QLatin1StringView("day")).value_or(QDate());
    hello.first = integerField(object, QLatin1StringView("first")).value_or(1);
    hello.backfill = integerOrZero(object, QLatin1StringView("backfill"));
    hello.seeded = integerOrZero(object, QLatin1StringView("seeded"));
    hello.directory = text(object, QLatin1StringView("dir"));
    return hello;
}

std::optional<Message> readLine(const QJsonObject &object)
{
    const auto seq = integerField(object, QLatin1StringView("seq"));
    const QJsonValue value = object.value(QLatin1StringView("text"));
    if (!seq || !value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Characters above U+00FF have no Latin-1 byte, so such a line is rejected rather than
    // converted lossily by toLatin1.
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return std::nullopt;
    }
    return Line{*seq, text.toLatin1()};
}

std::optional<Message> readStatus(const QJsonObject &object)
{
    Status status;
    // toBool gives false for an absent or non-boolean value, so a status never fails to decode.
    status.receiving = object.value(QLatin1StringView("receiving")).toBool();
    status.reason = text(object, QLatin1StringView("reason"));
    status.rate = integerOrZero(object, QLatin1StringView("rate"));
    status.lostToOverload = integerOrZero(object, QLatin1StringView("lostToOverload"));
    status.ignoredSenders = integerOrZero(object, QLatin1StringView("ignoredSenders"));
    status.forwarding = text(object, QLatin1StringView("forwarding"));
    status.forwardingLosses = integerOrZero(object, QLatin1StringView("forwardingLosses"));
    status.savingFailure = text(object, QLatin1StringView("savingFailure"));
    return status;
}

std::optional<Message> readAlert(const QJsonObject &object)
{
    Alert alert;
    alert.kind = text(object, QLatin1StringView("kind"));
    alert.text = text(object, QLatin1StringView("text"));
    alert.source = text(object, QLatin1StringView("source"));
    alert.ports = integerOrZero(object, QLatin1StringView("ports"));
    alert.oldAddress = text(object, QLatin1StringView("old"));
    alert.newAddress = text(object, QLatin1StringView("new"));
    alert.location = text(object, QLatin1StringView("location"));
    alert.growing = object.value(QLatin1StringView("growing")).toBool();
    return alert;
}

std::optional<Message> readSkipped(const QJsonObject &object)
{
    const auto count = integerField(object, QLatin1StringView("count"));
    return count ? std::optional<Message>(Skipped{*count}) : std::nullopt;
}

std::optional<Message> readDayChange(const QJsonObject &object)
{
    const auto day = dateField(object, QLatin1StringView("day"));
    return day ? std::optional<Message>(DayChange{*day}) : std::nullopt;
}

} // namespace

std::optional<Message> decodeMessage(QByteArrayView json)
{
    // The canonical form is tried first because it needs no QJsonDocument; when it declines, the
    // same bytes are parsed in full.
    if (auto line = readCanonicalLine(json))
        return std::move(*line);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1StringView("type"));
    if (!type.isString())
        return std::nullopt;
    const QString name = type.toString();
    if (name == QLatin1StringView("line"))
        return readLine(object);
    if (name == QLatin1StringView("hello"))
        return readHello(object);
    if (name == QLatin1StringView("status"))
        return readStatus(object);
    if (name == QLatin1StringView("alert"))
        return readAlert(object);
    if (name == QLatin1StringView("skipped"))
        return readSkipped(object);
    if (name == QLatin1StringView("day"))
        return readDayChange(object);
    // An unrecognised type is passed on with its name, unlike malformed input, which gives
    // nothing.
    return UnknownMessage{name};
}

} // namespace Feed
