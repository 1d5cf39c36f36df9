#include "history/logfields.h"

#include "syslog/message.h"

#include <array>
#include <cstring>

namespace History {

namespace {

// The weekday, a blank and the date and time padded to 20 characters come
// before the ": " that ends the stamp.
constexpr qsizetype StampEndsFrom = 24;
constexpr qsizetype RouterTimeLength = 15;
constexpr int HighestPri = 191;
constexpr int LeapYear = 2024;

constexpr std::array<QByteArrayView, 8> SeverityNames = {"Emergency", "Alert",  "Critical", "Error",
                                                         "Warning",   "Notice", "Info",     "Debug"};

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    while (text.startsWith(' '))
        text = text.sliced(1);
    while (text.endsWith(' '))
        text.chop(1);
    return text;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The priority part "<n>" (one to four digits, at most 191): its value and length.
std::optional<std::pair<int, qsizetype>> priorityPart(QByteArrayView text)
{
    if (!text.startsWith('<'))
        return std::nullopt;
    int value = 0;
    qsizetype at = 1;
    while (at < text.size() && at <= 4 && isDigit(text[at]))
        value = value * 10 + (text[at++] - '0');
    if (at == 1 || at >= text.size() || text[at] != '>' || value > HighestPri)
        return std::nullopt;
    return std::pair(value, at + 1);
}

// Whether `text` begins with "Mmm dd hh:mm:ss " by the receiver's own rule:
// parseSyslog takes a host name from a datagram only after a time stamp it
// accepts, so a probe datagram with that stamp and a host tells.
bool startsWithRouterTime(QByteArrayView text)
{
    if (text.size() <= RouterTimeLength || text[RouterTimeLength] != ' ')
        return false;
    static const QByteArray probeHost = "h";
    const QByteArray probe = "<0>" + text.first(RouterTimeLength + 1).toByteArray() + probeHost;
    return Syslog::parseSyslog(probe, QByteArray(), LeapYear).Hostname == probeHost;
}

void readDatagram(QByteArrayView datagram, LogLineFields &fields)
{
    qsizetype header = 0;
    const auto priority = priorityPart(datagram);
    if (priority)
        header = priority->second;
    if (fields.facility && !fields.severity && priority)
        fields.severity = SeverityNames[priority->first % 8];

    fields.message = datagram.sliced(header);
    if (!startsWithRouterTime(fields.message))
        return;
    fields.routerTime = fields.message.first(RouterTimeLength);
    fields.message = fields.message.sliced(RouterTimeLength + 1);
    // A word with a colon is the tag, not a host: the message begins with it.
    const qsizetype blank = fields.message.indexOf(' ');
    const QByteArrayView word = blank < 0 ? fields.message : fields.message.first(blank);
    if (word.isEmpty() || word.contains(':'))
        return;
    fields.host = word;
    fields.message = fields.message.sliced(blank < 0 ? word.size() : blank + 1);
}

void readFilterTokens(QByteArrayView message, LogLineFields &fields)
{
    for (qsizetype word = 0; word < message.size();) {
        const void *blank = std::memchr(message.data() + word, ' ', size_t(message.size() - word));
        const qsizetype wordEnd = blank ? static_cast<const char *>(blank) - message.data() : message.size();
        const QByteArrayView current = message.sliced(word, wordEnd - word);
        const qsizetype equals = current.indexOf('=');
        if (equals > 0) {
            const QByteArrayView token = current.first(equals);
            for (size_t i = 0; i < FilterTokens.size(); ++i) {
                if (!fields.filter[i] && token == FilterTokens[i])
                    fields.filter[i] = current.sliced(equals + 1);
            }
        }
        word = wordEnd + 1;
    }
}

} // namespace

LogLineFields readLogLineFields(QByteArrayView line)
{
    LogLineFields fields;
    const qsizetype stampEnd = line.size() > StampEndsFrom ? line.indexOf(": ", StampEndsFrom) : -1;
    const qsizetype senderEnd = stampEnd < 0 ? -1 : line.indexOf(" >>", stampEnd + 2);
    const qsizetype labelEnd = senderEnd < 0 ? -1 : line.indexOf("<<", senderEnd + 3);
    if (labelEnd < 0) {
        fields.message = line;
        readFilterTokens(line, fields);
        return fields;
    }
    fields.stamp = trimmedBlanks(line.sliced(4, stampEnd - 4));
    fields.sender = line.sliced(stampEnd + 2, senderEnd - stampEnd - 2);
    const QByteArrayView label = line.sliced(senderEnd + 3, labelEnd - senderEnd - 3);
    const qsizetype dot = label.indexOf('.');
    if (!label.isEmpty())
        fields.facility = trimmedBlanks(dot < 0 ? label : label.first(dot));
    if (dot >= 0)
        fields.severity = label.sliced(dot + 1);
    readDatagram(line.sliced(labelEnd + 2), fields);
    readFilterTokens(fields.message, fields);
    return fields;
}

} // namespace History
