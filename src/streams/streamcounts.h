#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// What the stream listener tells about its connections, for the status strip:
// how many are open, and counts of what went wrong since it was created.
namespace Streams {

struct StreamCounts
{
    int openConnections = 0;
    quint64 refusedConnections = 0; // came while every place was taken
    quint64 cutFrames = 0;          // longer than 64 KiB, handed on cut
    quint64 badLengths = 0;         // an octet count that was none, read as a line
    quint64 cutShortFrames = 0;     // the connection ended inside an octet-counted frame
    quint64 idleClosed = 0;         // nothing came for the idle time
    quint64 tlsFailures = 0;        // handshakes that failed or did not finish in time
    QString lastTlsFailure;         // "192.168.1.7: certificate verify failed"

    bool operator==(const StreamCounts &) const = default;
};

// One notice for each kind of trouble counted, such as "3 TCP frames cut at
// 64 KiB"; empty when there was none. Open and idle-closed connections are no
// trouble.
QStringList streamNotices(const StreamCounts &counts);

} // namespace Streams

Q_DECLARE_METATYPE(Streams::StreamCounts)
