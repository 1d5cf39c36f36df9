/*
 * Turns the trouble counters into notices, one for each nonzero counter, in a fixed order. Open
 * and idle-closed connections give none.
 */
#include "streams/streamcounts.h"

#include "streams/streamlimits.h"

namespace Streams {

namespace {

QString counted(quint64 count, const char *singular, const char *plural)
{
    // Only exactly 1 takes the singular: "1 TLS handshake failed", but "3 TLS handshakes failed".
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? singular : plural);
}

} // namespace

QStringList streamNotices(const StreamCounts &counts)
{
    QStringList notices;
    // The notice names the default limit: "2 TCP connections refused: 256 were open".
    if (counts.refusedConnections > 0)
        notices.append(
            counted(counts.refusedConnections, "TCP connection refused", "TCP connections refused") +
            QStringLiteral(": %1 were open").arg(StreamLimits::DefaultMaxConnections));
    if (counts.cutFrames > 0)
        notices.append(counted(counts.cutFrames, "TCP frame cut at 64 KiB", "TCP frames cut at 64 KiB"));
    if (counts.badLengths > 0)
        notices.append(counted(counts.badLengths, "TCP frame with a bad length read as a line",
                               "TCP frames with a bad length read as lines"));
    if (counts.cutShortFrames > 0)
        notices.append(counted(counts.cutShortFrames, "TCP frame cut short by its sender",
                               "TCP frames cut short by their senders"));
    // Only the latest failure's text follows the total.
    if (counts.tlsFailures > 0)
        notices.append(counted(counts.tlsFailures, "TLS handshake failed", "TLS handshakes failed") +
                       QStringLiteral(" (last: %1)").arg(counts.lastTlsFailure));
    return notices;
}

} // namespace Streams
