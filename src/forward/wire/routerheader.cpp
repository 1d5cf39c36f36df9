#include "forward/wire/routerheader.h"

#include <QDate>

namespace Forward {

namespace {

constexpr int HighestPri = 191;
constexpr int PriDigitsLimit = 4;
constexpr qsizetype TimeStampLength = 16;

struct MonthName
{
    const char *name;
    int month;
};

// English names and the spellings that routers with other languages send.
constexpr MonthName MonthNames[] = {
    {"JAN", 1}, {"ENO", 1}, {"FEB", 2}, {"MAR", 3},  {"MRZ", 3},  {"MZO", 3},  {"MRT", 3},  {"APR", 4},
    {"AVR", 4}, {"MAY", 5}, {"MAI", 5}, {"MEI", 5},  {"MAJ", 5},  {"JUN", 6},  {"JUL", 7},  {"JUI", 7},
    {"AUG", 8}, {"AVG", 8}, {"SEP", 9}, {"OCT", 10}, {"OKT", 10}, {"NOV", 11}, {"DEC", 12}, {"DEZ", 12},
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Printable ASCII without the blank: what RFC 5424 allows in its header fields.
bool isPrintable(char c)
{
    return c > ' ' && c < 127;
}

int monthNumber(QByteArrayView name)
{
    for (const MonthName &entry : MonthNames) {
        if (name.compare(QByteArrayView(entry.name), Qt::CaseInsensitive) == 0)
            return entry.month;
    }
    return 0;
}

// A decimal number with blanks allowed around it; nullopt for anything else.
std::optional<int> fieldNumber(QByteArrayView field)
{
    field = field.trimmed();
    if (field.isEmpty())
        return std::nullopt;
    int value = 0;
    for (char c : field) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "<", one to four digits, ">" at the very start; returns where the header
// begins after it.
qsizetype readPri(QByteArrayView line, RouterHeader &header)
{
    if (!line.startsWith('<'))
        return 0;
    int value = 0;
    qsizetype pos = 1;
    while (pos < line.size() && pos <= PriDigitsLimit && isDigit(line[pos])) {
        value = value * 10 + (line[pos] - '0');
        ++pos;
    }
    if (pos == 1 || pos >= line.size() || line[pos] != '>' || value > HighestPri)
        return 0;
    header.pri = value;
    return pos + 1;
}

// "Mmm dd hh:mm:ss " at `start`. Characters 4, 7, 10 and 13 are not examined;
// time fields that are no numbers count as 0.
std::optional<RouterTime> readTime(QByteArrayView line, qsizetype start, int year)
{
    if (line.size() - start < TimeStampLength)
        return std::nullopt;
    const QByteArrayView stamp = line.sliced(start, TimeStampLength);
    RouterTime time;
    time.month = monthNumber(stamp.first(3));
    const std::optional<int> day = fieldNumber(stamp.sliced(4, 2));
    if (time.month == 0 || !day || stamp[15] != ' ')
        return std::nullopt;
    time.day = *day;
    time.hour = fieldNumber(stamp.sliced(7, 2)).value_or(0);
    time.minute = fieldNumber(stamp.sliced(10, 2)).value_or(0);
    time.second = fieldNumber(stamp.sliced(13, 2)).value_or(0);
    if (!QDate::isValid(year, time.month, time.day) || time.hour > 23 || time.minute > 59 || time.second > 59)
        return std::nullopt;
    return time;
}

// "program:" or "program[id]:" at the start of `rest`, then one blank. Sets
// the tag's parts and returns where the text begins, or 0 without a tag.
qsizetype readTag(QByteArrayView rest, RouterHeader &header)
{
    qsizetype pos = 0;
    while (pos < rest.size() && isPrintable(rest[pos]) && rest[pos] != ':' && rest[pos] != '[')
        ++pos;
    if (pos == 0 || pos > AppNameLimit || pos == rest.size())
        return 0;
    const QByteArrayView appName = rest.first(pos);
    QByteArrayView processId;
    if (rest[pos] == '[') {
        const qsizetype close = rest.indexOf(']', pos);
        if (close < 0)
            return 0;
        processId = rest.sliced(pos + 1, close - pos - 1);
        if (processId.size() > ProcessIdLimit)
            return 0;
        for (char c : processId) {
            if (!isPrintable(c))
                return 0;
        }
        pos = close + 1;
    }
    if (pos == rest.size() || rest[pos] != ':')
        return 0;
    ++pos;
    if (pos < rest.size() && rest[pos] == ' ')
        ++pos;
    header.appName = appName;
    header.processId = processId;
    return pos;
}

} // namespace

RouterHeader parseRouterHeader(QByteArrayView line, int year)
{
    RouterHeader header;
    qsizetype tagStart = readPri(line, header);
    header.time = readTime(line, tagStart, year);
    if (header.time) {
        tagStart += TimeStampLength;
        qsizetype end = line.indexOf(' ', tagStart);
        if (end < 0)
            end = line.size();
        const QByteArrayView word = line.sliced(tagStart, end - tagStart);
        // A word with a colon is the tag itself: the line names no host.
        if (!word.contains(':')) {
            header.host = word;
            tagStart = std::min(end + 1, line.size());
        }
    }
    const QByteArrayView rest = line.sliced(tagStart);
    header.text = rest.sliced(readTag(rest, header));
    return header;
}

} // namespace Forward
