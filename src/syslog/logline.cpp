#include "syslog/logline.h"

#include <QByteArrayMatcher>
#include <QStringBuilder>
#include <array>

namespace Syslog {

namespace {

constexpr std::array<const char *, 16> FacilityNames = {
    "Kernel", "User",   " MAIL",     "SYSDAEMON", "SECURITY1", "INTERNAL", "LPR",      "NNTP",
    "UUCP",   "CLOCK1", "SECURITY2", "FTP",       "NTP",       "LOGAUDIT", "LOGALERT", "CLOCK2",
};
constexpr quint8 SecurityFacility = 4;
constexpr quint8 LastLocalFacility = 23; // 16 to 23 are all "Local"

constexpr std::array<const char *, 8> SeveritySuffixes = {
    ".Emergency", ".Alert", ".Critical", ".Error", ".Warning", ".Notice", ".Info", ".Debug",
};

// Indexed by the ISO 8601 weekday minus one; never localised.
constexpr std::array<const char *, 7> DayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

constexpr qsizetype DateTimeWidth = 20;

constexpr char AddressPhrase[] = "Local IP address changed to";
constexpr qsizetype AnnouncedAddressLength = 20;

QByteArray severitySuffix(quint8 severity)
{
    return severity < SeveritySuffixes.size() ? QByteArray(SeveritySuffixes[severity]) : QByteArray();
}

bool isBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// Strips codes 0 to 32 at both ends (QByteArray::trimmed knows only white space).
QByteArray trimmedOfControls(const QByteArray &text)
{
    qsizetype begin = 0;
    while (begin < text.size() && isBlankOrControl(text[begin]))
        ++begin;
    qsizetype end = text.size();
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// CR and LF become "#015" and "#012" (rsyslog's notation for control
// characters), so a datagram cannot forge extra lines in the daily log file or
// a saved list.
QByteArray escapeLineBreaks(const QByteArray &text)
{
    if (!text.contains('\r') && !text.contains('\n'))
        return text;
    return QByteArray(text).replace('\r', "#015").replace('\n', "#012");
}

QByteArray composeLabel(quint8 facility, quint8 severity)
{
    if (facility == SecurityFacility)
        return FacilityNames[SecurityFacility];
    const QByteArray name =
        facility < FacilityNames.size() ? QByteArray(FacilityNames[facility]) : QByteArrayLiteral("Local");
    return name + severitySuffix(severity);
}

using LabelTable = std::array<std::array<QByteArray, SeveritySuffixes.size()>, LastLocalFacility + 1>;

LabelTable makeLabels()
{
    LabelTable labels;
    for (quint8 facility = 0; facility <= LastLocalFacility; ++facility) {
        for (quint8 severity = 0; severity < SeveritySuffixes.size(); ++severity)
            labels[facility][severity] = composeLabel(facility, severity);
    }
    return labels;
}

} // namespace

QByteArray facilitySeverityLabel(quint8 facility, quint8 severity)
{
    if (facility > LastLocalFacility)
        return {};
    // Every line carries a label: made once, they are shared rather than
    // composed for each line of a flood.
    static const LabelTable labels = makeLabels();
    if (severity < SeveritySuffixes.size())
        return labels[facility][severity];
    return composeLabel(facility, severity);
}

QByteArray LogTimeStamp(const QDateTime &now, const Util::RegionalFormats &formats)
{
    const QByteArray dayName = DayNames[now.date().dayOfWeek() - 1];
    return dayName + ' ' + Util::regionalDateTime(now, formats).leftJustified(DateTimeWidth, ' ');
}

QByteArray composeLogLine(const QByteArray &timeStamp, const SyslogMessage &message)
{
    // Built in one allocation: this runs for every received line.
    return timeStamp % ": " % escapeLineBreaks(message.Hostname) % " >>" %
           facilitySeverityLabel(message.Facility, message.Severity) % "<<" %
           escapeLineBreaks(message.RawText);
}

std::optional<QByteArray> announcedAddressCaption(const QByteArray &line)
{
    // Every received line is searched: the matcher prepares the phrase once.
    static const QByteArrayMatcher matcher(AddressPhrase);
    const qsizetype phrase = matcher.indexIn(line);
    if (phrase < 0)
        return std::nullopt;
    const QByteArray address = line.mid(phrase + qsizetype(sizeof AddressPhrase - 1), AnnouncedAddressLength);
    return QByteArrayLiteral("Your IP received from syslog: ") + trimmedOfControls(address);
}

} // namespace Syslog
