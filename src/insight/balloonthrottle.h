#pragma once

#include <QByteArray>
#include <optional>

// Balloons that stay readable under a flood: at most one every few seconds.
// What arrives in between waits; when the time has come, one balloon shows the
// newest of the waiting texts and how many more there were ("+ N more").
// Alerts (a port scan, a new public address) go before the hints for new
// lines, which wait for the next turn. Time comes in as milliseconds, so the
// rules are tested without waiting.
namespace Insight {

enum class BalloonKind
{
    Alert,
    Hint
};

struct DueBalloon
{
    BalloonKind kind = BalloonKind::Hint;
    QByteArray newest;
    int more = 0;

    bool operator==(const DueBalloon &) const = default;
};

// The balloon's text: the newest text and, when more waited, "+ N more" on
// a line of its own.
QByteArray balloonBody(const DueBalloon &balloon);

class BalloonThrottle
{
public:
    explicit BalloonThrottle(qint64 intervalMs = 5000);

    // `count` texts of one kind arrived; `newest` is the last one.
    void add(BalloonKind kind, const QByteArray &newest, int count);

    // The balloon to show at `nowMs`, if one waits and its turn has come.
    std::optional<DueBalloon> take(qint64 nowMs);

    // Milliseconds until a waiting balloon's turn; nullopt when none waits.
    std::optional<qint64> msecsUntilDue(qint64 nowMs) const;

private:
    struct Waiting
    {
        QByteArray newest;
        int count = 0;
    };

    Waiting &waiting(BalloonKind kind);

    qint64 m_intervalMs;
    std::optional<qint64> m_lastShownMs;
    Waiting m_alerts;
    Waiting m_hints;
};

} // namespace Insight
