#include "history/export/logfields.h"

#include "history/bytescan.h"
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

// Which of FilterTokens `word` begins with (followed by "="), or -1. Every
// word of every line is asked: its first letter rules out most tokens.
int filterTokenAt(QByteArrayView word)
{
    const auto startsWith = [word](size_t token) {
        const QByteArrayView name = FilterTokens[token];
        return word.size() > name.size() && word[name.size()] == '=' &&
               std::memcmp(word.data(), name.data(), size_t(name.size())) == 0;
    };
    if (word.isEmpty())
        return -1;
    for (size_t token = 0; token < FilterTokens.size(); ++token) {
        if (FilterTokens[token][0] == word[0] && startsWith(token))
            return int(token);
    }
    return -1;
}

void readFilterTokens(QByteArrayView message, LogLineFields &fields)
{
    const char *const begin = message.data();
    const char *const end = begin + message.size();
    for (const char *word = begin; word < end;) {
        const auto *blank = static_cast<const char *>(std::memchr(word, ' ', size_t(end - word)));
        const char *wordEnd = blank ? blank : end;
        const QByteArrayView current(word, wordEnd - word);
        const int token = filterTokenAt(current);
        if (token >= 0 && !fields.filter[size_t(token)])
            fields.filter[size_t(token)] = current.sliced(FilterTokens[size_t(token)].size() + 1);
        word = wordEnd + 1;
    }
}

// Where `what` first occurs in `text` from `from` on, or -1.
qsizetype find(QByteArrayView text, QByteArrayView what, qsizetype from)
{
    if (from > text.size())
        return -1;
    const char *found = findBytes(text.data() + from, text.size() - from, what, false);
    return found ? found - text.data() : -1;
}

} // namespace

LogLineFields LogFieldReader::read(QByteArrayView line)
{
    LogLineFields fields;
    const qsizetype stampEnd = find(line, ": ", StampEndsFrom);
    const qsizetype senderEnd = stampEnd < 0 ? -1 : find(line, " >>", stampEnd + 2);
    const qsizetype labelEnd = senderEnd < 0 ? -1 : find(line, "<<", senderEnd + 3);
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

void LogFieldReader::readDatagram(QByteArrayView datagram, LogLineFields &fields)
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

// Whether `text` begins with "Mmm dd hh:mm:ss " by the receiver's own rule:
// parseSyslog takes a host name from a datagram only after a time stamp it
// accepts, so a probe datagram with that stamp and a host tells. Lines of one
// second share their stamp, so the last verdict is kept.
bool LogFieldReader::startsWithRouterTime(QByteArrayView text)
{
    if (text.size() <= RouterTimeLength || text[RouterTimeLength] != ' ')
        return false;
    const QByteArrayView stamp = text.first(RouterTimeLength);
    if (stamp == m_lastJudged && !m_lastJudged.isNull())
        return m_lastAccepted;
    // Copied into the buffers they already have: this runs for every line.
    m_lastJudged.resize(stamp.size());
    std::memcpy(m_lastJudged.data(), stamp.data(), size_t(stamp.size()));
    m_probe.resize(3 + stamp.size() + 2);
    std::memcpy(m_probe.data(), "<0>", 3);
    std::memcpy(m_probe.data() + 3, stamp.data(), size_t(stamp.size()));
    std::memcpy(m_probe.data() + 3 + stamp.size(), " h", 2);
    m_lastAccepted = Syslog::parseSyslog(m_probe, QByteArray(), LeapYear).Hostname == "h";
    return m_lastAccepted;
}

} // namespace History
