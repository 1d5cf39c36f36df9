#pragma once

#include "history/linematcher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The history of one source or one port: how many lines of the daily files
// in "logfiles" named it, hour by hour, over the last days. A line counts when
// it holds the field as a token of its own ("SRC=203.0.113.5" at the start or
// after a blank, followed by a blank or the line's end), so "SRC=203.0.113.50"
// and "MACSRC=..." are not counted. The hour is read from the line's own time
// stamp. Reading a month of files takes a while, so HourlyCounts does it on a
// thread of its own and can be stopped at any time.
namespace History {

struct HourlyRequest
{
    QString programDir;
    QDate today;
    int days = 7; // today and the days before it
    // "SRC=203.0.113.5" or "DPT=22", as the lines hold it.
    QByteArray field;
};

struct HourlyResult
{
    QDate firstDay;       // the first hour is 00:00 of this day
    QList<qint64> counts; // one per hour, 24 per day, the last day is today
    qint64 lines = 0;     // the lines counted, all hours together
    int filesRead = 0;
    // Files that could not be read to their end, for the user.
    QStringList notes;
};

// The hour of a log line's time stamp (the text before " : "), 0 to 23: the
// digits before its first ':', moved by a following "PM" or "AM" as a 12-hour
// clock gives them. A stamp without a time (midnight, written as the date
// alone) is hour 0; nullopt for a line without a time stamp.
std::optional<int> stampHour(QByteArrayView line);

// Whether `line` holds `field` as a token of its own (see above).
bool holdsField(QByteArrayView line, QByteArrayView field);

// The counting itself, on the calling thread; `keepGoing` is asked between
// blocks of a file, and false ends the count early with what it has.
HourlyResult countLinesPerHour(const HourlyRequest &request, const std::function<bool()> &keepGoing);

class HourlyCounts : public QObject
{
    Q_OBJECT

public:
    explicit HourlyCounts(QObject *parent = nullptr);
    // Stops a count that runs and waits for its thread (at most one block).
    ~HourlyCounts() override;

    // Starts a count; one still running is stopped first and says nothing more.
    void start(const HourlyRequest &request);
    // Stops the running count: finished() does not come for it.
    void cancel();
    bool isRunning() const { return m_thread != nullptr; }

Q_SIGNALS:
    void finished(const History::HourlyResult &result);

private:
    void stopThread();

    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic_bool> m_stop;
};

} // namespace History

Q_DECLARE_METATYPE(History::HourlyResult)
