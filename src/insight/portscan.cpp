#include "insight/portscan.h"

#include <algorithm>

namespace Insight {

namespace {

// Above this many sources, those without an alert are given up: a flood with
// spoofed sources must not grow memory without end. A router's log shows far
// fewer distinct sources within a window (in the default minute it would take
// some 270 a second), and under a flood a smaller table is cheaper to fill and
// sweep: a line costs about 350 ns here, against about 580 with room for
// 65,536 sources.
constexpr qsizetype maxSources = 16384;

} // namespace

QByteArray portScanAlertText(const PortScanAlert &alert)
{
    return "Port scan from " + alert.source + " (" + QByteArray::number(alert.ports) + " ports)";
}

PortScanDetector::PortScanDetector(PortScanRules rules) : m_rules(rules) {}

std::optional<PortScanAlert> PortScanDetector::observe(QByteArrayView source, quint16 port, qint64 nowMs)
{
    if (source.isEmpty() || m_rules.ports <= 0)
        return std::nullopt;
    if (m_sources.size() >= m_sweepAt)
        forgetStale(nowMs);

    Source &entry = m_sources[SourceKey(source)];
    // A source that has had its alert is not counted afresh until its quiet
    // time ends; until then its scan grows.
    if (entry.alerted && nowMs - entry.lastAlertMs < m_rules.quietMs)
        return grow(entry, source, port);
    if (!entry.scanPorts.isEmpty())
        entry.scanPorts = {};
    const auto known = std::find_if(entry.ports.begin(), entry.ports.end(),
                                    [port](const PortSeen &seen) { return seen.port == port; });
    if (known != entry.ports.end())
        known->lastSeenMs = nowMs;
    else
        entry.ports.append(PortSeen{port, nowMs});
    if (entry.ports.size() < m_rules.ports)
        return std::nullopt;

    // Only now, with enough ports, drop those seen before the window: a
    // source below the threshold costs one short search per line.
    entry.ports.removeIf([&](const PortSeen &seen) { return nowMs - seen.lastSeenMs >= m_rules.windowMs; });
    const int distinct = int(entry.ports.size());
    if (distinct < m_rules.ports)
        return std::nullopt;
    entry.scanPorts.reserve(distinct);
    for (const PortSeen &seen : std::as_const(entry.ports))
        entry.scanPorts.insert(seen.port);
    entry.ports.clear();
    entry.alerted = true;
    entry.lastAlertMs = nowMs;
    return PortScanAlert{source.toByteArray(), distinct};
}

std::optional<PortScanAlert> PortScanDetector::grow(Source &entry, QByteArrayView source, quint16 port)
{
    const qsizetype before = entry.scanPorts.size();
    entry.scanPorts.insert(port);
    if (entry.scanPorts.size() == before)
        return std::nullopt;
    return PortScanAlert{source.toByteArray(), int(entry.scanPorts.size()), true};
}

qsizetype PortScanDetector::trackedSources() const
{
    return m_sources.size();
}

void PortScanDetector::forgetStale(qint64 nowMs)
{
    m_sources.removeIf([&](const auto &item) {
        const Source &entry = item.value();
        const bool quiet = entry.alerted && nowMs - entry.lastAlertMs < m_rules.quietMs;
        if (quiet)
            return false;
        return std::none_of(entry.ports.cbegin(), entry.ports.cend(),
                            [&](const PortSeen &seen) { return nowMs - seen.lastSeenMs < m_rules.windowMs; });
    });
    if (m_sources.size() >= maxSources)
        m_sources.removeIf([](const auto &item) { return !item.value().alerted; });
    m_sweepAt = std::clamp<qsizetype>(m_sources.size() * 2, 1024, maxSources);
}

} // namespace Insight
