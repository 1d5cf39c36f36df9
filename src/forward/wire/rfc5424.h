#pragma once

#include "forward/wire/routerheader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QTimeZone>
#include <optional>

// Builds an RFC 5424 message from a router's RFC 3164 line, for receivers that
// read only the newer form (Loki, Grafana Alloy):
//   <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID - [origin ip="SENDER"] MSG
// PRI is the line's own. The router's time stamp has neither year nor time
// zone: it is read as the local time of `zone`, in the latest year that does
// not put it more than a month after the line was received (so a line of 31
// December received just after midnight keeps its old year, and one of
// 1 January received just before keeps the new), with the zone's UTC offset
// at that moment. A line without a time stamp takes the time it was received, to the
// millisecond. HOSTNAME is the host the line names, else the sender's address;
// APP-NAME and PROCID come from the tag ("dnsmasq[123]:"), "-" when there is
// none; MSG is the rest of the line, its bytes unchanged. The sender's address
// goes into the "origin" element, as RFC 5424 registers it.
namespace Forward {

class Rfc5424Builder
{
public:
    explicit Rfc5424Builder(QTimeZone zone);

    // `senderAddress` as Syslog::formatSenderAddress writes it; `receivedMsecs`
    // since the epoch.
    QByteArray build(QByteArrayView line, QByteArrayView senderAddress, qint64 receivedMsecs);

private:
    struct LocalSecond
    {
        qint64 second = 0; // since the epoch
        int year = 0;
        QByteArray stamp;     // "2024-03-01T12:00:05"
        QByteArray utcOffset; // "+01:00"
    };
    const LocalSecond &localSecond(qint64 receivedMsecs);
    QByteArray routerTimeStamp(const RouterTime &time, qint64 receivedMsecs, int year);

    QTimeZone m_zone;
    LocalSecond m_received;
    // The last router time stamp resolved, for the flood of lines that share it.
    struct LastRouterTime
    {
        RouterTime time;
        qint64 receivedSecond = 0;
        bool operator==(const LastRouterTime &) const = default;
    };
    std::optional<LastRouterTime> m_lastRouterTime;
    QByteArray m_lastRouterStamp;
};

} // namespace Forward
