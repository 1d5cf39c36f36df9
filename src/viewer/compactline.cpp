#include "viewer/compactline.h"

#include <optional>

namespace Viewer {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The pieces of a stored log line (weekday and date-time, ": ", host, " >>",
// label, "<<", the datagram) that the compact form needs.
struct LogLineParts
{
    QByteArrayView dateTime;
    QByteArrayView host;
    QByteArrayView datagram;
};

// The host never holds a blank (it is a header word or the sender's address),
// and the label never holds "<<".
std::optional<LogLineParts> splitLogLine(QByteArrayView line)
{
    if (line.size() < 4 || !isLetter(line[0]) || line[3] != ' ')
        return std::nullopt;
    const qsizetype separator = line.indexOf(": ", 4);
    if (separator < 0)
        return std::nullopt;
    const qsizetype hostStart = separator + 2;
    const qsizetype hostEnd = line.indexOf(" >>", hostStart);
    if (hostEnd < 0 || line.sliced(hostStart, hostEnd - hostStart).contains(' '))
        return std::nullopt;
    const qsizetype labelEnd = line.indexOf("<<", hostEnd + 3);
    if (labelEnd < 0)
        return std::nullopt;
    return LogLineParts{line.sliced(4, separator - 4).trimmed(), line.sliced(hostStart, hostEnd - hostStart),
                        line.sliced(labelEnd + 2)};
}

// A time "h:mm:ss" (any one separator, as regional formats have them) that no
// digit adjoins; its hour, minute and second, and where it ends.
struct ClockTime
{
    int hour;
    int minute;
    int second;
    qsizetype end;
};

std::optional<ClockTime> clockTimeAt(QByteArrayView text, qsizetype start)
{
    if (start > 0 && isDigit(text[start - 1]))
        return std::nullopt;
    qsizetype pos = start;
    int hour = 0;
    while (pos < text.size() && pos - start < 2 && isDigit(text[pos]))
        hour = hour * 10 + (text[pos++] - '0');
    if (pos == start || pos + 6 > text.size())
        return std::nullopt;
    const char separator = text[pos];
    const QByteArrayView rest = text.sliced(pos, 6);
    if (isDigit(separator) || separator == ' ' || rest[3] != separator || !isDigit(rest[1]) ||
        !isDigit(rest[2]) || !isDigit(rest[4]) || !isDigit(rest[5]))
        return std::nullopt;
    pos += 6;
    if (pos < text.size() && isDigit(text[pos]))
        return std::nullopt;
    return ClockTime{hour, (rest[1] - '0') * 10 + (rest[2] - '0'), (rest[4] - '0') * 10 + (rest[5] - '0'),
                     pos};
}

// The receive time as hh:mm:ss, from the regional date and time of the stamp:
// the last time in it that is not the date itself, with a following AM or PM
// taken into account. In the first second after midnight the stamp holds the
// date alone.
QByteArray receiveTime(QByteArrayView dateTime)
{
    std::optional<ClockTime> found;
    for (qsizetype start = 1; start < dateTime.size(); ++start) {
        if (const auto time = clockTimeAt(dateTime, start))
            found = time;
    }
    if (!found)
        return QByteArrayLiteral("00:00:00");
    QByteArrayView marker = dateTime.sliced(found->end).trimmed();
    int hour = found->hour;
    if (!marker.isEmpty() && (marker[0] == 'P' || marker[0] == 'p') && hour < 12)
        hour += 12;
    else if (!marker.isEmpty() && (marker[0] == 'A' || marker[0] == 'a') && hour == 12)
        hour = 0;
    const auto twoDigits = [](int value) {
        return QByteArray::number(value).rightJustified(2, '0');
    };
    return twoDigits(hour) + ':' + twoDigits(found->minute) + ':' + twoDigits(found->second);
}

// "<", one to three digits, ">": where the header starts, 0 without one.
qsizetype afterPriority(QByteArrayView datagram)
{
    if (!datagram.startsWith('<'))
        return 0;
    qsizetype pos = 1;
    while (pos < datagram.size() && pos <= 3 && isDigit(datagram[pos]))
        ++pos;
    return pos > 1 && pos < datagram.size() && datagram[pos] == '>' ? pos + 1 : 0;
}

// The word from `pos` to the next blank, and the position after that blank.
std::optional<QByteArrayView> takeWord(QByteArrayView text, qsizetype &pos)
{
    const qsizetype end = text.indexOf(' ', pos);
    if (end <= pos)
        return std::nullopt;
    const QByteArrayView word = text.sliced(pos, end - pos);
    pos = end + 1;
    return word;
}

// Structured data: "-" or one or more "[...]" elements, in whose quoted values
// a backslash escapes "]", '"' and itself. Returns where it ends.
std::optional<qsizetype> skipStructuredData(QByteArrayView text, qsizetype pos)
{
    if (pos < text.size() && text[pos] == '-')
        return pos + 1;
    if (pos >= text.size() || text[pos] != '[')
        return std::nullopt;
    while (pos < text.size() && text[pos] == '[') {
        bool quoted = false;
        for (++pos; pos < text.size(); ++pos) {
            if (quoted && text[pos] == '\\')
                ++pos;
            else if (text[pos] == '"')
                quoted = !quoted;
            else if (!quoted && text[pos] == ']')
                break;
        }
        if (pos >= text.size())
            return std::nullopt;
        ++pos;
    }
    return pos;
}

struct Message
{
    QByteArrayView host; // empty: the log line's own
    QByteArray text;
};

// "1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID SD [MSG]" from `pos`.
std::optional<Message> rfc5424Message(QByteArrayView datagram, qsizetype pos)
{
    if (!datagram.sliced(pos).startsWith("1 "))
        return std::nullopt;
    pos += 2;
    QByteArrayView words[5]; // time stamp, host, application, process, message id
    for (QByteArrayView &word : words) {
        const auto taken = takeWord(datagram, pos);
        if (!taken)
            return std::nullopt;
        word = *taken;
    }
    const std::optional<qsizetype> end = skipStructuredData(datagram, pos);
    if (!end)
        return std::nullopt;
    QByteArrayView text = datagram.sliced(*end);
    if (text.startsWith(' '))
        text = text.sliced(1);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    const QByteArrayView host = words[1], application = words[2], process = words[3];
    Message message{host == "-" ? QByteArrayView() : host, {}};
    if (application != "-") {
        message.text = application.toByteArray();
        if (process != "-")
            message.text += '[' + process.toByteArray() + ']';
        message.text += ": ";
    }
    message.text += text.toByteArray();
    return message;
}

// "Mmm dd hh:mm:ss " at `pos`, as routers stamp their lines.
bool hasRfc3164TimeStamp(QByteArrayView datagram, qsizetype pos)
{
    constexpr qsizetype length = 16;
    if (datagram.size() - pos < length)
        return false;
    const QByteArrayView stamp = datagram.sliced(pos, length);
    return isLetter(stamp[0]) && isLetter(stamp[1]) && isLetter(stamp[2]) && stamp[3] == ' ' &&
           stamp[6] == ' ' && stamp[9] == ':' && stamp[12] == ':' && stamp[15] == ' ' && isDigit(stamp[5]) &&
           isDigit(stamp[7]) && isDigit(stamp[8]);
}

// The message after the priority, the router's time and its host name (a
// word without a colon; with one it is the message's tag).
Message routerMessage(QByteArrayView datagram)
{
    qsizetype pos = afterPriority(datagram);
    if (auto message = rfc5424Message(datagram, pos))
        return *message;
    if (hasRfc3164TimeStamp(datagram, pos)) {
        pos += 16;
        qsizetype after = pos;
        if (const auto word = takeWord(datagram, after); word && !word->contains(':'))
            pos = after;
    }
    return Message{{}, datagram.sliced(pos).toByteArray()};
}

QByteArrayView withoutTrailingLineEnds(QByteArrayView line)
{
    while (line.endsWith("#012") || line.endsWith("#015"))
        line.chop(4);
    return line;
}

} // namespace

QByteArray compactLine(QByteArrayView line)
{
    line = withoutTrailingLineEnds(line);
    const std::optional<LogLineParts> parts = splitLogLine(line);
    if (!parts)
        return line.toByteArray();
    const Message message = routerMessage(parts->datagram);
    const QByteArrayView host = message.host.isEmpty() ? parts->host : message.host;
    return receiveTime(parts->dateTime) + ' ' + host.toByteArray().leftJustified(compactHostWidth) + ' ' +
           message.text;
}

} // namespace Viewer
