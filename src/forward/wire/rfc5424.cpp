#include "forward/wire/rfc5424.h"

#include <QDateTime>
#include <cstdio>
#include <cstdlib>

namespace Forward {

namespace {

// RFC 5424's longest HOSTNAME (APP-NAME and PROCID: see routerheader.h).
constexpr qsizetype HostNameLimit = 255;
// How far a router's clock may run ahead of this computer's: a time stamp
// further ahead is one of the year before.
constexpr qint64 LongestLead = qint64(31) * 24 * 3600 * 1000;

QByteArray utcOffsetText(int offsetSeconds)
{
    const int minutes = std::abs(offsetSeconds) / 60 % (24 * 60);
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return QByteArray(text);
}

QByteArray dateTimeText(const QDate &date, const QTime &time)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(), date.day(),
                  time.hour(), time.minute(), time.second());
    return QByteArray(text);
}

// HOSTNAME, APP-NAME and PROCID take printable ASCII without blanks; a router
// that sends other bytes there gets a '?' for each.
void appendField(QByteArray &message, QByteArrayView field, qsizetype limit)
{
    if (field.isEmpty()) {
        message.append('-');
        return;
    }
    for (const char c : field.first(std::min(field.size(), limit)))
        message.append(c > ' ' && c < 127 ? c : '?');
}

// The "origin" element with the sender's address; '"', '\' and ']' escaped
// as a parameter value needs them.
void appendOrigin(QByteArray &message, QByteArrayView senderAddress)
{
    if (senderAddress.isEmpty()) {
        message.append('-');
        return;
    }
    message.append("[origin ip=\"");
    for (const char c : senderAddress) {
        if (c == '"' || c == '\\' || c == ']')
            message.append('\\');
        message.append(c);
    }
    message.append("\"]");
}

} // namespace

Rfc5424Builder::Rfc5424Builder(QTimeZone zone) : m_zone(std::move(zone))
{
    m_received.second = std::numeric_limits<qint64>::min();
}

QByteArray Rfc5424Builder::build(QByteArrayView line, QByteArrayView senderAddress, qint64 receivedMsecs)
{
    const LocalSecond &received = localSecond(receivedMsecs);
    const RouterHeader header = parseRouterHeader(line, received.year);

    QByteArray message;
    message.reserve(line.size() + senderAddress.size() + 80);
    message.append('<');
    message.append(QByteArray::number(header.pri));
    message.append(">1 ");
    if (header.time) {
        message.append(routerTimeStamp(*header.time, receivedMsecs, received.year));
    } else {
        char milliseconds[16];
        std::snprintf(milliseconds, sizeof milliseconds, ".%03d",
                      int(receivedMsecs - received.second * 1000));
        message.append(received.stamp);
        message.append(milliseconds);
        message.append(received.utcOffset);
    }
    message.append(' ');
    appendField(message, header.host.isEmpty() ? senderAddress : header.host, HostNameLimit);
    message.append(' ');
    appendField(message, header.appName, AppNameLimit);
    message.append(' ');
    appendField(message, header.processId, ProcessIdLimit);
    message.append(" - ");
    appendOrigin(message, senderAddress);
    if (!header.text.isEmpty()) {
        message.append(' ');
        message.append(header.text);
    }
    return message;
}

// Local time conversions are far dearer than the rest of a message, and a
// flood brings many lines within one second.
const Rfc5424Builder::LocalSecond &Rfc5424Builder::localSecond(qint64 receivedMsecs)
{
    const qint64 second = receivedMsecs >= 0 ? receivedMsecs / 1000 : (receivedMsecs - 999) / 1000;
    if (second == m_received.second)
        return m_received;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(second, m_zone);
    m_received.second = second;
    m_received.year = local.date().year();
    m_received.stamp = dateTimeText(local.date(), local.time());
    m_received.utcOffset = utcOffsetText(local.offsetFromUtc());
    return m_received;
}

QByteArray Rfc5424Builder::routerTimeStamp(const RouterTime &time, qint64 receivedMsecs, int year)
{
    const LastRouterTime key{time, receivedMsecs / 1000};
    if (m_lastRouterTime && *m_lastRouterTime == key)
        return m_lastRouterStamp;

    const QTime clock(time.hour, time.minute, time.second);
    std::optional<QDateTime> latest;
    for (const int candidate : {year - 1, year, year + 1}) {
        const QDate date(candidate, time.month, time.day);
        if (!date.isValid())
            continue;
        const QDateTime moment(date, clock, m_zone);
        if (moment.toMSecsSinceEpoch() - receivedMsecs <= LongestLead)
            latest = moment;
    }
    // The day exists in the year of reception (the header says so), and that
    // year or the one before leads by less than a month.
    m_lastRouterTime = key;
    m_lastRouterStamp = dateTimeText(latest->date(), latest->time()) + utcOffsetText(latest->offsetFromUtc());
    return m_lastRouterStamp;
}

} // namespace Forward
