/*
 * Converts a date and time in the user's regional short-date and long-time formats into ISO 8601
 * text, caching the last conversion so a repeated stamp is not parsed again.
 */
#include "history/stampreader.h"

#include <QDate>
#include <cstdio>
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
    // Zeroed so fields strptime leaves unset, such as the time when only a date is given, read as
    // 0.
    std::tm fields{};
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
    // tm_sec up to 60 admits a leap second; an impossible day such as 31 February fails isValid.
    if (!date.isValid() || fields.tm_hour > 23 || fields.tm_min > 59 || fields.tm_sec > 60)
        return std::nullopt;
    return Moment{date, fields.tm_hour, fields.tm_min, fields.tm_sec};
}

QByteArray isoText(const Moment &moment)
{
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", moment.date.year(),
                      moment.date.month(), moment.date.day(), moment.hour, moment.minute, moment.second);
    return QByteArray(text, length);
}

} // namespace

StampReader::StampReader(Util::RegionalFormats formats) : m_formats(std::move(formats)) {}

QByteArray StampReader::isoMoment(QByteArrayView dateTime)
{
    // Before any call the cache is null; this check makes the first call parse even if its text
    // compares equal to it.
    if (dateTime == m_lastText && !m_lastText.isNull())
        return m_lastIso;
    m_lastText = dateTime.toByteArray();
    const std::optional<Moment> moment = readMoment(m_lastText, m_formats);
    // An unreadable stamp is cached too, as an empty result.
    m_lastIso = moment ? isoText(*moment) : QByteArray();
    return m_lastIso;
}

} // namespace History
