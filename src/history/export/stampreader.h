#pragma once

#include "common/regionaltime.h"

#include <QByteArray>
#include <QByteArrayView>

// Reads back the moment a log line was stamped with: its date and time were
// written in the user's regional formats (strftime, see Util::regionalDateTime),
// so they are read with the same formats (strptime), in the same LC_TIME locale.
namespace History {

class StampReader
{
public:
    explicit StampReader(Util::RegionalFormats formats);

    // The moment as ISO 8601 local time, "2024-03-05T14:05:09", from the
    // stamp's date and time ("05.03.2024 14:05:09"; the date alone is
    // midnight); empty when the text does not read in the formats. Valid
    // until the next call.
    QByteArrayView isoMoment(QByteArrayView dateTime);

private:
    Util::RegionalFormats m_formats;
    // Lines of one second share their stamp: the last one read is kept.
    QByteArray m_lastText;
    bool m_lastRead = false;
    char m_lastIso[32] = {};
    qsizetype m_lastIsoLength = 0;
};

} // namespace History
