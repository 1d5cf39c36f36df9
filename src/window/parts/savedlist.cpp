/*
 * Builds the saved list's file name from a date and time: day, month, hour, minute and second
 * without padding, and the year as two zero-padded digits.
 */
#include "window/parts/savedlist.h"

namespace Window {

QString savedListFileName(const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    return QStringLiteral("syslog_%1-%2-%3_%4_%5_%6.txt")
        .arg(date.day())
        .arg(date.month())
        .arg(date.year() % 100, 2, 10, QLatin1Char('0'))
        .arg(time.hour())
        .arg(time.minute())
        .arg(time.second());
}

} // namespace Window
