/*
 * Turns a stamp's regional date and time text into ISO 8601 local time. strptime reads the date in
 * the short date format, then an optional time after a blank in the long time format; QDate then
 * checks the date. StampReader keeps the last text and its result, so repeated stamps skip
 * parsing. The returned view points into its own array.
 */
#include "history/export/stampreader.h"

#include <QDate>
#include <cstring>
#include <ctime>
#include <optional>

namespace History {

namespace {

struct Moment
{
    QDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The date, then either the end or a blank and the time, and nothing more.
std::optional<Moment> readMoment(const QByteArray &text, const Util::RegionalFormats &formats)
{
    std::tm fields{};
    // strptime needs NUL-terminated text, which is why the stamp is first copied into a
    // QByteArray.
    const char *rest = ::strptime(text.constData(), formats.shortDate.constData(), &fields);
    if (!rest)
        return std::nullopt;
    if (*rest != '\0') {
        if (*rest != ' ')
            return std::nullopt;
        rest = ::strptime(rest + 1, formats.longTime.constData(), &fields);
        if (!rest || *rest != '\0')
            return std::nullopt;
    }
    const QDate date(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
    // strptime may accept day 31 in any month; QDate rejects 31 February, for example. A seconds
    // value of 60 allows a leap second.
    if (!date.isValid() || fields.tm_hour > 23 || fields.tm_min > 59 || fields.tm_sec > 60)
        return std::nullopt;
    return Moment{date, fields.tm_hour, fields.tm_min, fields.tm_sec};
}

void writeDigits(int value, int count, char *out)
{
    // Fills from the last position backwards and pads with zeros: 7 with count 2 gives "07".
    for (int i = count - 1; i >= 0; --i, value /= 10)
        out[i] = char('0' + value % 10);
}

// "YYYY-MM-DDThh:mm:ss" into `out`; returns its length.
qsizetype writeIso(const Moment &moment, char *out)
{
    // A year outside 0 to 9999 does not fit four digits, so the result is empty.
    if (moment.date.year() < 0 || moment.date.year() > 9999)
        return 0;
    std::memcpy(out, "0000-00-00T00:00:00", 19);
    writeDigits(moment.date.year(), 4, out);
    writeDigits(moment.date.month(), 2, out + 5);
    writeDigits(moment.date.day(), 2, out + 8);
    writeDigits(moment.hour, 2, out + 11);
    writeDigits(moment.minute, 2, out + 14);
    writeDigits(moment.second, 2, out + 17);
    return 19;
}

} // namespace

StampReader::StampReader(Util::RegionalFormats formats) : m_formats(std::move(formats)) {}

QByteArrayView StampReader::isoMoment(QByteArrayView dateTime)
{
    if (m_lastRead && dateTime == m_lastText)
        return QByteArrayView(m_lastIso, m_lastIsoLength);
    // Copied into the buffer it already has: an export reads a stamp per line.
    m_lastText.resize(dateTime.size());
    std::memcpy(m_lastText.data(), dateTime.data(), size_t(dateTime.size()));
    m_lastRead = true;
    // Resetting first makes a text that fails to read give, and cache, an empty result.
    m_lastIsoLength = 0;
    if (const std::optional<Moment> moment = readMoment(m_lastText, m_formats))
        m_lastIsoLength = writeIso(*moment, m_lastIso);
    return QByteArrayView(m_lastIso, m_lastIsoLength);
}

} // namespace History
