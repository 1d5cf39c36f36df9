/*
 * Counts, hour by hour, the lines of the daily files that hold a field as a token of their own.
 * countLinesPerHour narrows each file with a plain-text matcher, then keeps lines where holdsField
 * finds the token and stampHour reads an hour. HourlyCounts runs that count on a thread it owns
 * and shares a stop flag with it. The result is queued back to the object's thread and dropped if
 * the flag was set meanwhile.
 */
#include "history/hourlycounts.h"

#include "history/dayscanner.h"
#include "history/searchsource.h"

#include <cstring>
#include <variant>

namespace History {

namespace {

// A time stamp is the weekday, the date and the time padded to 20 characters;
// a regional format may make it somewhat longer, never this long.
constexpr qsizetype maxStampLength = 64;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<int> stampHour(QByteArrayView line)
{
    // The stamp comes first and is at most maxStampLength bytes long, so " : " is only searched
    // for there; one later in the message is not taken.
    const QByteArrayView head = line.first(std::min(line.size(), maxStampLength));
    const qsizetype stampEnd = head.indexOf(QByteArrayView(" : "));
    if (stampEnd < 0)
        return std::nullopt;
    const QByteArrayView stamp = head.first(stampEnd);
    const qsizetype colon = stamp.indexOf(':');
    if (colon < 0)
        return 0;
    int hour = 0;
    int digits = 0;
    // Reads at most two digits backwards from the first colon, ones and then tens: "14:05" gives
    // 4, then 10, so hour 14.
    for (qsizetype at = colon - 1; at >= 0 && isDigit(stamp[at]) && digits < 2; --at, ++digits)
        hour += (stamp[at] - '0') * (digits == 0 ? 1 : 10);
    if (digits == 0 || hour > 23)
        return std::nullopt;
    const QByteArrayView rest = stamp.sliced(colon);
    // Only the text after the colon is checked, so "9:05:12 PM" gives 21 and "12:30:00 AM" gives
    // 0.
    if (hour < 12 && (rest.contains(QByteArrayView("PM")) || rest.contains(QByteArrayView("pm"))))
        hour += 12;
    else if (hour == 12 && (rest.contains(QByteArrayView("AM")) || rest.contains(QByteArrayView("am"))))
        hour = 0;
    return hour;
}

bool holdsField(QByteArrayView line, QByteArrayView field)
{
    for (qsizetype from = 0;;) {
        const qsizetype at = line.indexOf(field, from);
        if (at < 0)
            return false;
        const qsizetype end = at + field.size();
        if ((at == 0 || line[at - 1] == ' ') && (end == line.size() || line[end] == ' '))
            return true;
        from = at + 1;
    }
}

HourlyResult countLinesPerHour(const HourlyRequest &request, const std::function<bool()> &keepGoing)
{
    HourlyResult result;
    const int days = std::max(1, request.days);
    // With days 7, the first day is today minus 6 and counts holds 168 hours; a days value below 1
    // counts as 1.
    result.firstDay = request.today.addDays(1 - days);
    result.counts.fill(0, qsizetype(days) * 24);
    if (request.field.isEmpty())
        return result;

    MatchOptions options;
    options.text = QString::fromLatin1(request.field);
    options.caseSensitive = true;
    // The case-sensitive text search only narrows the lines to those containing the field;
    // holdsField then checks the token's bounds.
    DayScanner scanner(std::get<LineMatcher>(LineMatcher::create(options)));
    const QList<SearchSource> files =
        listSearchSources(request.programDir, request.today, result.firstDay, request.today, false);
    for (const SearchSource &file : files) {
        if (!keepGoing())
            break;
        // A file for the second day after firstDay starts at index 48.
        const qsizetype dayStart = qsizetype(result.firstDay.daysTo(file.date)) * 24;
        const SourceOutcome outcome = scanner.scan(
            file.path,
            [&](const FoundLine &found) {
                if (!holdsField(found.text, request.field))
                    return;
                if (const std::optional<int> hour = stampHour(found.text)) {
                    ++result.counts[dayStart + *hour];
                    ++result.lines;
                }
            },
            keepGoing);
        // Counted even when keepGoing ended the file early.
        ++result.filesRead;
        if (!outcome.note.isEmpty())
            result.notes += outcome.note;
    }
    return result;
}

HourlyCounts::HourlyCounts(QObject *parent) : QObject(parent)
{
    // Lets HourlyResult travel through finished() over queued connections.
    qRegisterMetaType<History::HourlyResult>();
}

HourlyCounts::~HourlyCounts()
{
    stopThread();
}

void HourlyCounts::start(const HourlyRequest &request)
{
    stopThread();
    // The flag is shared, so the thread still holds it after stopThread resets m_stop.
    auto stop = std::make_shared<std::atomic_bool>(false);
    m_stop = stop;
    // The destructor waits for the thread, so `this` outlives it; a result
    // queued for a count stopped in the meantime is dropped on arrival.
    m_thread = QThread::create([this, request, stop] {
        const HourlyResult result = countLinesPerHour(request, [&stop] { return !stop->load(); });
        if (stop->load())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, result, stop] {
                if (stop->load())
                    return;
                // Joins and deletes the finished thread, so isRunning() is already false when
                // finished() is emitted.
                stopThread();
                Q_EMIT finished(result);
            },
            Qt::QueuedConnection);
    });
    m_thread->start(QThread::LowPriority);
}

void HourlyCounts::cancel()
{
    stopThread();
}

void HourlyCounts::stopThread()
{
    // The flag is set before waiting, so the count ends at its next keepGoing check instead of
    // reading on to the end.
    if (m_stop)
        m_stop->store(true);
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_stop.reset();
}

} // namespace History
