#pragma once

#include <QtGlobal>
#include <functional>
#include <vector>

// Arrival times on a clock that never steps. The system stamps each datagram
// of a group with the wall clock as it takes it in, and the wall clock steps:
// an NTP correction, a leap second, the user or a resumed laptop's clock sync
// sets it back or forward at any moment. Merged by such stamps, a group's
// datagrams come out of order after a step back, and are held back until the
// wall clock has caught up again (an hour for a step back of an hour).
//
// The time since boot (suspend included) never steps, and between two steps
// the wall clock keeps an exact distance from it (NTP slews both alike). So a
// stamp turns into time since boot with the distance in force when it was
// taken. The distance is read after every read from a socket; when it has
// moved, the wall clock was set, and some of the stamps read afterwards may
// still have been taken before. A stamp cannot be later than the read that
// brought it, nor, under a setting, earlier than the last reading before that
// setting came in force: each stamp takes the latest setting under which it
// is neither, and one that fits none is put at its read. That tells the
// settings apart for every step larger than the time a datagram waited in its
// socket (milliseconds as a rule, even in a flood); a stamp taken around a
// smaller step may be placed up to the step's size off.
namespace Syslog {

// One moment on both clocks.
struct ClockReading
{
    qint64 bootNs = 0; // time since boot, suspend included (CLOCK_BOOTTIME)
    qint64 wallNs = 0; // the wall clock, which the system stamps datagrams with (CLOCK_REALTIME)
};

// Both clocks of this system, read as close together as it allows.
ClockReading readSystemClocks();

class ArrivalClock
{
public:
    using Source = std::function<ClockReading()>;

    // A move of the distance up to this is taken for the wobble of reading
    // two clocks, not for a step: stamps taken after so small a step are
    // placed at most this far off.
    static constexpr qint64 StepToleranceNs = 1'000'000;
    // Settings of the wall clock kept for stamps taken under them.
    static constexpr size_t KeptSettings = 8;

    explicit ArrivalClock(Source source = readSystemClocks);

    // Reads the clocks, noting a step of the wall clock since the last
    // reading; returns the time since boot.
    qint64 read();
    // The time since boot of the last reading.
    qint64 lastReadNs() const { return m_lastBootNs; }
    // When, in time since boot, a datagram arrived that the system stamped
    // `wallNs` and that was read before the last reading.
    qint64 arrival(qint64 wallNs) const;

private:
    // The wall clock as set from a step on.
    struct Setting
    {
        qint64 aheadOfBootNs;
        qint64 inForceAfterNs; // the last reading before the step, in time since boot
    };

    Source m_source;
    std::vector<Setting> m_settings; // oldest first
    qint64 m_lastBootNs = 0;
};

} // namespace Syslog
