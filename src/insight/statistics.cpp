#include "insight/statistics.h"

#include "insight/filterfields.h"

#include <algorithm>
#include <string_view>

namespace Insight {

namespace {

constexpr std::array<const char *, 8> severityNames = {"Emergency", "Alert",  "Critical", "Error",
                                                       "Warning",   "Notice", "Info",     "Debug"};

// A flood with spoofed sources must not grow memory without end: past this
// many sources, the ones seen once are let go (they cannot be in the top 10
// of a flood anyway), and senders beyond the limit are counted together.
constexpr qsizetype sourceLimit = 100000;
constexpr qsizetype senderLimit = 1000;
const QByteArray otherSenders("(others)");

constexpr qint64 msPerMinute = 60 * 1000;

// The label between " >>" and "<<" (std::string_view's search, which starts
// from memchr, is several times faster here than a general substring search).
std::string_view lineLabel(std::string_view line)
{
    const std::size_t open = line.find(" >>");
    if (open == std::string_view::npos)
        return {};
    const std::size_t begin = open + 3;
    const std::size_t close = line.find("<<", begin);
    if (close == std::string_view::npos)
        return {};
    return line.substr(begin, close - begin);
}

std::string_view senderOf(std::string_view line)
{
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos)
        return {};
    const std::size_t begin = colon + 2;
    const std::size_t end = line.find(" >>", begin);
    if (end == std::string_view::npos)
        return {};
    return line.substr(begin, end - begin);
}

std::string_view viewOf(const QByteArray &bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

// scanKind reads nothing before the first "PROTO=" word, which the filter
// fields have found already: starting there spares a second pass over the
// addresses at the front of the line.
ScanKind scanKindAfterProtocol(QByteArrayView line, const FilterFields &fields)
{
    if (fields.protocol.data() == nullptr)
        return ScanKind::None;
    constexpr qsizetype tokenLength = 6; // "PROTO="
    return scanKind(line.sliced(fields.protocol.data() - line.data() - tokenLength));
}

} // namespace

int lineSeverity(const QByteArray &line)
{
    const std::string_view label = lineLabel(viewOf(line));
    const std::size_t dot = label.rfind('.');
    if (dot == std::string_view::npos)
        return 8;
    const std::string_view suffix = label.substr(dot + 1);
    for (int severity = 0; severity < int(severityNames.size()); ++severity) {
        if (suffix == severityNames[severity])
            return severity;
    }
    return 8;
}

QByteArray severityName(int severity)
{
    if (severity < 0 || severity >= int(severityNames.size()))
        return QByteArrayLiteral("(none)");
    return severityNames[severity];
}

// The time stamp holds no ": " of its own (its time is written like 14:05:09),
// so the first one after the weekday ends it.
QByteArray lineSender(const QByteArray &line)
{
    const std::string_view sender = senderOf(viewOf(line));
    return QByteArray(sender.data(), qsizetype(sender.size()));
}

Statistics::Statistics(qint64 sinceMs)
    : m_sinceMs(sinceMs), m_sourceLimit(sourceLimit), m_portCounts(65536, 0)
{}

void Statistics::addLine(const QByteArray &line, qint64 nowMs)
{
    ++m_total;
    ++m_severities[lineSeverity(line)];
    // Lines mostly come from one router: runs of one sender are counted
    // apart and go into the table when another sender comes.
    const std::string_view sender = senderOf(viewOf(line));
    if (sender != viewOf(m_runSender)) {
        flushSenderRun();
        m_runSender = QByteArray(sender.data(), qsizetype(sender.size()));
    }
    ++m_runLength;
    countMinute(nowMs);

    const auto fields = readFilterFields(line);
    if (!fields)
        return;
    if (!fields->source.isEmpty())
        countSource(line, *fields, nowMs);
    if (fields->port)
        ++m_portCounts[*fields->port];
}

void Statistics::flushSenderRun()
{
    if (m_runLength == 0)
        return;
    if (m_senders.size() < senderLimit || m_senders.contains(m_runSender))
        m_senders[m_runSender] += m_runLength;
    else
        m_senders[otherSenders] += m_runLength;
    m_runLength = 0;
}

void Statistics::countMinute(qint64 nowMs)
{
    const qint64 minute = nowMs / msPerMinute;
    if (minute > m_currentMinute) {
        // Minutes without lines in between count zero.
        const qint64 skipped = std::min<qint64>(minute - m_currentMinute, minutes);
        for (qint64 i = 1; i <= skipped; ++i)
            m_minuteCounts[(m_currentMinute + i) % minutes] = 0;
        m_currentMinute = minute;
    }
    // A clock set back counts into the current minute.
    ++m_minuteCounts[m_currentMinute % minutes];
}

void Statistics::countSource(QByteArrayView line, const FilterFields &fields, qint64 nowMs)
{
    const SourceKey key(fields.source);
    if (m_sources.size() >= m_sourceLimit && !m_sources.contains(key)) {
        m_sources.removeIf([](const auto &item) { return item.value().count <= 1; });
        m_sourceLimit = std::max(sourceLimit, m_sources.size() * 2);
    }
    SourceCount &entry = m_sources[key];
    if (entry.count++ == 0)
        entry.firstSeenMs = nowMs;
    entry.lastSeenMs = std::max(entry.lastSeenMs, nowMs);
    entry.profile.add(scanKindAfterProtocol(line, fields), fields.port, nowMs);
}

qint64 Statistics::totalLines() const
{
    return m_total;
}

std::array<qint64, Statistics::severities> Statistics::linesPerSeverity() const
{
    return m_severities;
}

QList<SenderRow> Statistics::senders() const
{
    QHash<QByteArray, qint64> counts = m_senders;
    if (m_runLength > 0)
        counts[counts.size() < senderLimit || counts.contains(m_runSender) ? m_runSender : otherSenders] +=
            m_runLength;
    QList<SenderRow> rows;
    rows.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        rows += SenderRow{it.key(), it.value()};
    std::sort(rows.begin(), rows.end(), [](const SenderRow &a, const SenderRow &b) {
        return a.count != b.count ? a.count > b.count : a.sender < b.sender;
    });
    return rows;
}

QList<qint64> Statistics::linesPerMinute(qint64 nowMs) const
{
    const qint64 minute = nowMs / msPerMinute;
    QList<qint64> counts;
    counts.reserve(minutes);
    for (qint64 m = minute - minutes + 1; m <= minute; ++m) {
        const bool counted = m <= m_currentMinute && m > m_currentMinute - minutes && m >= 0;
        counts += counted ? m_minuteCounts[m % minutes] : 0;
    }
    return counts;
}

// Sorted as iterators, so that only the rows shown are copied out.
QList<SourceRow> Statistics::topSources(int count) const
{
    using Entry = QHash<SourceKey, SourceCount>::const_iterator;
    std::vector<Entry> entries;
    entries.reserve(std::size_t(m_sources.size()));
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it)
        entries.push_back(it);
    const auto busier = [](const Entry &a, const Entry &b) {
        if (a->count != b->count)
            return a->count > b->count;
        if (a->lastSeenMs != b->lastSeenMs)
            return a->lastSeenMs > b->lastSeenMs;
        return a.key().text() < b.key().text();
    };
    const auto end = entries.begin() + std::clamp<qsizetype>(count, 0, qsizetype(entries.size()));
    std::partial_sort(entries.begin(), end, entries.end(), busier);
    QList<SourceRow> rows;
    rows.reserve(end - entries.begin());
    for (auto it = entries.begin(); it != end; ++it)
        rows += SourceRow{it->key().toByteArray(), (*it)->count, (*it)->firstSeenMs, (*it)->lastSeenMs,
                          (*it)->profile};
    return rows;
}

std::optional<SourceRow> Statistics::source(QByteArrayView text) const
{
    const auto found = m_sources.constFind(SourceKey(text));
    if (found == m_sources.cend())
        return std::nullopt;
    return SourceRow{found.key().toByteArray(), found->count, found->firstSeenMs, found->lastSeenMs,
                     found->profile};
}

QList<PortRow> Statistics::topPorts(int count) const
{
    std::vector<PortRow> rows;
    for (int port = 0; port < int(m_portCounts.size()); ++port) {
        if (m_portCounts[port] > 0)
            rows.push_back(PortRow{quint16(port), m_portCounts[port]});
    }
    const auto busier = [](const PortRow &a, const PortRow &b) {
        return a.count != b.count ? a.count > b.count : a.port < b.port;
    };
    const auto end = rows.begin() + std::min<qsizetype>(qsizetype(count), qsizetype(rows.size()));
    std::partial_sort(rows.begin(), end, rows.end(), busier);
    return QList<PortRow>(rows.begin(), end);
}

} // namespace Insight
