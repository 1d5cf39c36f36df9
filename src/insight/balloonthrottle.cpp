/*
 * Each kind has one waiting slot that counts arriving texts and keeps the newest. msecsUntilDue
 * decides when the next balloon may show. take then empties one slot, alerts before hints, and
 * restarts the interval from that moment.
 */
#include "insight/balloonthrottle.h"

#include <algorithm>

namespace Insight {

QByteArray balloonBody(const DueBalloon &balloon)
{
    if (balloon.more <= 0)
        return balloon.newest;
    // For example, newest "x" with more 3 gives "x\r+ 3 more".
    return balloon.newest + "\r+ " + QByteArray::number(balloon.more) + " more";
}

BalloonThrottle::BalloonThrottle(qint64 intervalMs) : m_intervalMs(intervalMs) {}

void BalloonThrottle::add(BalloonKind kind, const QByteArray &newest, int count)
{
    if (count <= 0)
        return;
    Waiting &entry = waiting(kind);
    entry.newest = newest;
    entry.count += count;
}

std::optional<DueBalloon> BalloonThrottle::take(qint64 nowMs)
{
    if (msecsUntilDue(nowMs) != 0)
        return std::nullopt;
    const BalloonKind kind = m_alerts.count > 0 ? BalloonKind::Alert : BalloonKind::Hint;
    Waiting &entry = waiting(kind);
    // more is the count minus the newest shown text, so four waiting texts give "+ 3 more".
    const DueBalloon balloon{kind, entry.newest, entry.count - 1};
    entry = {};
    m_lastShownMs = nowMs;
    return balloon;
}

std::optional<qint64> BalloonThrottle::msecsUntilDue(qint64 nowMs) const
{
    if (m_alerts.count == 0 && m_hints.count == 0)
        return std::nullopt;
    // Before any balloon has shown, a waiting one is due at once.
    if (!m_lastShownMs)
        return 0;
    // A clock set back must not hold balloons for long.
    const qint64 elapsed = nowMs - *m_lastShownMs;
    if (elapsed < 0)
        return 0;
    return std::max<qint64>(0, m_intervalMs - elapsed);
}

BalloonThrottle::Waiting &BalloonThrottle::waiting(BalloonKind kind)
{
    return kind == BalloonKind::Alert ? m_alerts : m_hints;
}

} // namespace Insight
