#pragma once

#include "history/bytescan.h"
#include "history/linematcher.h"
#include "history/linenumber.h"
#include "history/searchsource.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <vector>

// Reads one daily file from start to end in blocks of whole lines and hands
// over the lines that pass the matcher, each with its line number and where
// it lies in the file. The file is read with read(2) into one buffer that is
// used again for every block, so memory stays flat whatever the file's size,
// and the page cache stays the only copy of the file.
namespace History {

// A line longer than this is searched in its first MaxLineLength bytes; the
// lines after it keep their numbers.
constexpr qsizetype MaxLineLength = qsizetype(16) << 20;

struct FoundLine
{
    LineNumber line;
    qint64 offset;
    QByteArrayView text; // valid during the call only
};

class DayScanner
{
public:
    explicit DayScanner(const LineMatcher &matcher);

    using LineFound = std::function<void(const FoundLine &)>;
    // Asked between blocks; false stops the scan.
    using KeepGoing = std::function<bool()>;

    // Scans the regular file at `path`. A path that is no regular file (a
    // FIFO), is gone or cannot be read is not searched and comes back as an
    // incomplete outcome with the reason in its note; a read error midway
    // keeps the lines found before it. `outcome.hits` counts the calls of
    // `found`. Returns early, with what it found so far, when `keepGoing`
    // says so; the caller knows it asked.
    SourceOutcome scan(const QString &path, const LineFound &found, const KeepGoing &keepGoing);

private:
    struct Progress;

    void searchLines(QByteArrayView lines, Progress &progress, const LineFound &found);

    LineMatcher m_matcher;
    std::vector<char> m_buffer;
    BlockSurvey m_survey;
};

} // namespace History
