#pragma once

#include "forward/diskqueue.h"

#include <QByteArray>
#include <optional>

namespace Forward {

// A message on its way to the receiver, in the form it is sent in (raw or
// RFC 5424, not yet framed).
struct Outgoing
{
    QByteArray message;
    // Where it ends in the queue on disk, once it is written there.
    std::optional<DiskQueue::Mark> onDisk;
};

} // namespace Forward
