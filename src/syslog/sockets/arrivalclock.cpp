#include "syslog/sockets/arrivalclock.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>

namespace Syslog {

namespace {

// How far a reading's two clocks may be apart in time (and a stamp's place
// off for it): with the wall clock read between two readings of the boot
// clock that lie closer together than this, which a moment without the
// processor between them may prevent.
constexpr qint64 ReadingSpreadNs = 20'000;
constexpr int ReadingAttempts = 8;

qint64 nanoseconds(clockid_t clock)
{
    timespec time{};
    ::clock_gettime(clock, &time);
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

ClockReading readSystemClocks()
{
    ClockReading closest;
    qint64 closestSpread = std::numeric_limits<qint64>::max();
    for (int attempt = 0; attempt < ReadingAttempts && closestSpread > ReadingSpreadNs; ++attempt) {
        const qint64 bootBefore = nanoseconds(CLOCK_BOOTTIME);
        const qint64 wall = nanoseconds(CLOCK_REALTIME);
        const qint64 bootAfter = nanoseconds(CLOCK_BOOTTIME);
        if (bootAfter - bootBefore < closestSpread) {
            closestSpread = bootAfter - bootBefore;
            closest = {bootBefore + closestSpread / 2, wall};
        }
    }
    return closest;
}

ArrivalClock::ArrivalClock(Source source) : m_source(std::move(source))
{
    const ClockReading now = m_source();
    m_settings.push_back({now.wallNs - now.bootNs, std::numeric_limits<qint64>::min()});
    m_lastBootNs = now.bootNs;
}

qint64 ArrivalClock::read()
{
    const ClockReading now = m_source();
    const qint64 aheadOfBoot = now.wallNs - now.bootNs;
    if (std::abs(aheadOfBoot - m_settings.back().aheadOfBootNs) > StepToleranceNs) {
        if (m_settings.size() == KeptSettings)
            m_settings.erase(m_settings.begin());
        m_settings.push_back({aheadOfBoot, m_lastBootNs});
    }
    m_lastBootNs = now.bootNs;
    return now.bootNs;
}

qint64 ArrivalClock::arrival(qint64 wallNs) const
{
    for (auto setting = m_settings.rbegin(); setting != m_settings.rend(); ++setting) {
        const qint64 arrived = wallNs - setting->aheadOfBootNs;
        if (arrived <= m_lastBootNs + ReadingSpreadNs && arrived + ReadingSpreadNs >= setting->inForceAfterNs)
            return std::min(arrived, m_lastBootNs);
    }
    return m_lastBootNs;
}

} // namespace Syslog
