#include "history/dayscanner.h"

#include "common/error.h"
#include "common/regularfile.h"
#include "history/bytescan.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace History {

namespace {

// Small enough that a block stays in the processor's cache while the passes
// over it run, large enough that the system calls do not count.
constexpr qsizetype BlockSize = 128 * 1024;

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { ::close(m_fd); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads up to `size` bytes; 0 at the end of the file, -1 with errno set on an error.
ssize_t readSome(int fd, char *into, qsizetype size)
{
    for (;;) {
        const ssize_t count = ::read(fd, into, size_t(size));
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

QString cutLineNote(LineNumber line)
{
    return QStringLiteral("Line %1 is longer than %2 MiB; only its first %2 MiB were searched.")
        .arg(line.shown())
        .arg(MaxLineLength >> 20);
}

} // namespace

// Where the block being searched begins: its first line's number and its
// offset in the file.
struct DayScanner::Progress
{
    LineNumber firstLine;
    qint64 firstOffset = 0;
    SourceOutcome outcome;
};

DayScanner::DayScanner(const LineMatcher &matcher) : m_matcher(matcher) {}

SourceOutcome DayScanner::scan(const QString &path, const LineFound &found, const KeepGoing &keepGoing)
{
    Progress progress;
    int fd = -1;
    try {
        fd = Util::openRegularFile(path, O_RDONLY);
    } catch (const Util::Error &error) {
        progress.outcome.complete = false;
        progress.outcome.note = error.message();
        return progress.outcome;
    }
    const Descriptor file(fd);
    // The kernel may read ahead further: the file is read once, front to back.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    m_buffer.resize(size_t(BlockSize) * 2);
    qsizetype held = 0;        // bytes in the buffer: the start of an unfinished line, then new ones
    bool skippingRest = false; // inside a line longer than MaxLineLength, after its searched part
    for (;;) {
        if (!keepGoing())
            return progress.outcome;
        if (qsizetype(m_buffer.size()) - held < BlockSize)
            m_buffer.resize(size_t(held + BlockSize));
        const ssize_t count = readSome(fd, m_buffer.data() + held, BlockSize);
        if (count < 0) {
            progress.outcome.complete = false;
            progress.outcome.note =
                QStringLiteral("Cannot read file \"%1\". %2").arg(path, Util::systemErrorText(errno));
            return progress.outcome;
        }
        if (count == 0)
            break;
        const qsizetype fresh = held;
        held += count;

        if (skippingRest) {
            const void *end = std::memchr(m_buffer.data() + fresh, '\n', size_t(held - fresh));
            if (!end) {
                progress.firstOffset += held;
                held = 0;
                continue;
            }
            const qsizetype rest = static_cast<const char *>(end) - m_buffer.data() + 1;
            progress.firstOffset += rest;
            std::memmove(m_buffer.data(), m_buffer.data() + rest, size_t(held - rest));
            held -= rest;
            skippingRest = false;
        }

        // Search up to the last line end; what follows waits for the next block.
        const void *lastEnd = ::memrchr(m_buffer.data() + fresh, '\n', size_t(held - fresh));
        if (!lastEnd && held < MaxLineLength)
            continue;
        if (!lastEnd) {
            // One line fills the buffer: its start is searched as a line of
            // its own, the rest of it is passed over.
            if (progress.outcome.note.isEmpty())
                progress.outcome.note = cutLineNote(progress.firstLine);
            searchLines(QByteArrayView(m_buffer.data(), MaxLineLength), progress, found);
            progress.firstOffset += held - MaxLineLength;
            held = 0;
            skippingRest = true;
            continue;
        }
        const qsizetype whole = static_cast<const char *>(lastEnd) - m_buffer.data() + 1;
        searchLines(QByteArrayView(m_buffer.data(), whole), progress, found);
        std::memmove(m_buffer.data(), m_buffer.data() + whole, size_t(held - whole));
        held -= whole;
    }
    // A last line without a line end counts.
    if (held > 0 && !skippingRest)
        searchLines(QByteArrayView(m_buffer.data(), held), progress, found);
    return progress.outcome;
}

// Searches whole lines (a cut one counts as whole) and moves `progress` past them.
void DayScanner::searchLines(QByteArrayView lines, Progress &progress, const LineFound &found)
{
    m_survey.survey(lines.data(), lines.size());
    m_matcher.forEachPassingLine(lines, m_survey.isPlainText(), [&](qsizetype start, qsizetype length) {
        const LineNumber line(progress.firstLine.index() + m_survey.lineFeedsBefore(start));
        found(FoundLine{line, progress.firstOffset + start, lines.sliced(start, length)});
        ++progress.outcome.hits;
    });
    // A cut line or a last line without an end has no LF, yet is a line.
    const qint64 lineCount = lines.endsWith('\n') ? m_survey.lineFeeds() : m_survey.lineFeeds() + 1;
    progress.firstLine = LineNumber(progress.firstLine.index() + lineCount);
    progress.firstOffset += lines.size();
    progress.outcome.linesSearched += lineCount;
}

} // namespace History
