#pragma once

#include "insight/scankind.h"
#include "insight/sourcekey.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <array>
#include <optional>
#include <vector>

// Counting the log since start, a line at a time and cheaply, for the
// statistics window: lines per severity and per sender, lines per minute over
// the last hour, and for packet-filter lines the busiest sources and
// destination ports, each source with the profile of its probes (scan kinds
// and danger level, see ScanProfile). The tables are drawn from the counts
// only when asked (once a second while the window shows), never per line.
// Time comes in as milliseconds since the epoch, so the counting is tested
// without waiting.
namespace Insight {

// The severity a log line's label ends in (".Warning" ...), 0 to 7; 8 for a
// label without one (the security facility, a facility above 23).
int lineSeverity(const QByteArray &line);
// "Emergency" ... "Debug", and "(none)" for 8.
QByteArray severityName(int severity);

// The sending host of a log line: the text between the time stamp's ": " and
// " >>"; empty when the line is not laid out like a log line.
QByteArray lineSender(const QByteArray &line);

struct SourceRow
{
    QByteArray source;
    qint64 count = 0;
    qint64 firstSeenMs = 0;
    qint64 lastSeenMs = 0;
    ScanProfile profile;
};

struct PortRow
{
    quint16 port = 0;
    qint64 count = 0;

    bool operator==(const PortRow &) const = default;
};

struct SenderRow
{
    QByteArray sender;
    qint64 count = 0;

    bool operator==(const SenderRow &) const = default;
};

class Statistics
{
public:
    static constexpr int severities = 9;
    static constexpr int minutes = 60;

    // Counting from `sinceMs` on.
    explicit Statistics(qint64 sinceMs);

    void addLine(const QByteArray &line, qint64 nowMs);

    qint64 sinceMs() const { return m_sinceMs; }
    qint64 totalLines() const;
    std::array<qint64, severities> linesPerSeverity() const;
    // Busiest first; ties by name.
    QList<SenderRow> senders() const;
    // The last 60 minutes, oldest first, the current minute last.
    QList<qint64> linesPerMinute(qint64 nowMs) const;
    // Busiest first; ties by the more recent, then by name / number.
    QList<SourceRow> topSources(int count = 10) const;
    // The sources followed: under a flood, those seen once may have been let go.
    qsizetype sourceCount() const { return m_sources.size(); }
    // One source's row, as topSources gives it; nullopt for a source not
    // followed (never seen, or let go under a flood).
    std::optional<SourceRow> source(QByteArrayView text) const;
    QList<PortRow> topPorts(int count = 10) const;

private:
    struct SourceCount
    {
        qint64 count = 0;
        qint64 firstSeenMs = 0;
        qint64 lastSeenMs = 0;
        ScanProfile profile;
    };

    void flushSenderRun();
    void countMinute(qint64 nowMs);
    void countSource(QByteArrayView line, const FilterFields &fields, qint64 nowMs);

    qint64 m_sinceMs;
    qint64 m_total = 0;
    std::array<qint64, severities> m_severities{};
    QHash<QByteArray, qint64> m_senders;
    QByteArray m_runSender;
    qint64 m_runLength = 0;
    std::array<qint64, minutes> m_minuteCounts{};
    qint64 m_currentMinute = 0;
    QHash<SourceKey, SourceCount> m_sources;
    qsizetype m_sourceLimit;
    std::vector<qint64> m_portCounts;
};

} // namespace Insight
