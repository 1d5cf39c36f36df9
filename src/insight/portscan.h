#pragma once

#include "insight/sourcekey.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <optional>

// Port scans: one source reaching many distinct destination ports within a
// short time. One alert per scan, then silence for that source for a while, so
// a long scan does not flood the user. While that quiet time lasts the scan
// goes on counting: every further port the source reaches grows the scan's
// count, reported as a growing alert (for the alert history, not a balloon).
// Time comes in as milliseconds from any fixed start, so the rules are tested
// without waiting.
namespace Insight {

struct PortScanRules
{
    int ports = 10;                  // distinct destination ports ...
    qint64 windowMs = 60 * 1000;     // ... within this time
    qint64 quietMs = 10 * 60 * 1000; // at most one alert per source in this time
};

struct PortScanAlert
{
    QByteArray source;
    int ports = 0;
    // An alerted scan that reached another port: `ports` is its new total.
    bool growing = false;

    bool operator==(const PortScanAlert &) const = default;
};

// "Port scan from <source> (<n> ports)"
QByteArray portScanAlertText(const PortScanAlert &alert);

class PortScanDetector
{
public:
    explicit PortScanDetector(PortScanRules rules = {});

    // One packet-filter line's source and destination port at `nowMs`; the
    // alert it completes or the growth of an alerted scan, if any. Times must
    // not go backwards by much: a line is counted at the time given.
    std::optional<PortScanAlert> observe(QByteArrayView source, quint16 port, qint64 nowMs);

    // How many sources are being followed (bounded under a spoofed flood).
    qsizetype trackedSources() const;

private:
    struct PortSeen
    {
        quint16 port;
        qint64 lastSeenMs;
    };
    // A source's ports are few (fewer than the threshold, which ends them in
    // an alert) and mostly one: a short list kept inside the entry costs no
    // allocation of its own, which a flood of spoofed sources would pay for
    // every line.
    struct Source
    {
        QVarLengthArray<PortSeen, 2> ports;
        // The distinct ports of the alerted scan while its quiet time lasts;
        // empty (no allocation) otherwise.
        QSet<quint16> scanPorts;
        qint64 lastAlertMs = 0;
        bool alerted = false;
    };

    std::optional<PortScanAlert> grow(Source &entry, QByteArrayView source, quint16 port);
    void forgetStale(qint64 nowMs);

    PortScanRules m_rules;
    QHash<SourceKey, Source> m_sources;
    qsizetype m_sweepAt = 1024;
};

} // namespace Insight
