#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QtGlobal>

// The messages of the live feed, as both ends see them. On the wire each is
// one JSON object on a line of its own (JSON Lines, UTF-8), told apart by its
// "type": "hello", "line", "day", "status", "alert" and "skipped". The
// server's encoder and the client's decoder are in encoder.h and decoder.h.
namespace Feed {

constexpr int ProtocolVersion = 1;

// The first message of every connection.
struct Hello
{
    int version = ProtocolVersion;
    QString program; // "Corvane 1.5"
    qint64 pid = 0;
    // Tells runs apart: a new value means the server was started anew and
    // counts its lines from 1 again.
    QString run;
    QDate day;           // the day the back-filled lines belong to; null when not known yet
    qint64 first = 1;    // the seq of the first back-filled line; with none, of the next line
    qint64 backfill = 0; // how many lines the back-fill brings
    qint64 seeded = 0;   // lines 1 to seeded were read from the day's file when the run started
    // The run's program directory, whose "logfiles" folder holds its daily
    // files; empty when the run does not tell.
    QString directory;
};

// A composed log line, with its place in the run's numbering.
struct Line
{
    qint64 seq = 0;  // 1, 2, 3 ... over the run
    QByteArray text; // the line exactly as written to the daily file
};

// Reception as the status strip shows it. Sent when anything in it changes.
struct Status
{
    bool receiving = false;
    QString reason;              // why not, while not receiving
    qint64 rate = 0;             // lines in the last second
    qint64 lostToOverload = 0;   // lines lost because reception could not keep up
    qint64 ignoredSenders = 0;   // datagrams dropped because their sender is not allowed
    QString forwarding;          // the forwarding state as shown; empty when not forwarding
    qint64 forwardingLosses = 0; // lines not forwarded because the queue was full
    QString savingFailure;       // why lines are not saved to the daily file; empty while they are

    bool operator==(const Status &) const = default;
};

// Something the user is told about at once (a balloon in the window).
struct Alert
{
    QString kind; // AlertKind::PortScan, AlertKind::IpChange, or a kind a newer server knows
    QString text; // the balloon's text
    // Port scans: the scanning address and how many distinct ports it reached.
    QString source;
    qint64 ports = 0;
    // Public address changes.
    QString oldAddress;
    QString newAddress;
    // A port scan's country and network; empty when the server has no location data.
    QString location{};
    // A port scan alerted on before that reached more ports (`ports`): it
    // updates that alert, it is no alert of its own.
    bool growing = false;

    bool operator==(const Alert &) const = default;
};

namespace AlertKind {
inline const QString PortScan = QStringLiteral("portscan");
inline const QString IpChange = QStringLiteral("ipchange");
} // namespace AlertKind

// The client fell behind: `count` lines were not sent to it. The next line's
// seq is the last line's plus count plus one.
struct Skipped
{
    qint64 count = 0;
};

// The lines that follow belong to another day's file (after midnight).
struct DayChange
{
    QDate day;
};

} // namespace Feed
