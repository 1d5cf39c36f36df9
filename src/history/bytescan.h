#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <vector>

// The passes over whole blocks of a daily file that run for every byte the
// search reads, so they decide how close it comes to one plain scan (and the
// one an export makes over every field it writes). Each
// looks at 16 bytes per step where the processor has SSE2 (every x86-64),
// otherwise at one byte per step.
namespace History {

// How many LF bytes [data, data + size) holds.
qint64 countLineFeeds(const char *data, qsizetype size);

// Whether [data, data + size) holds nothing but printable ASCII (0x20 to
// 0x7e) and line ends: LF, or CR right before LF. On such bytes a search of
// the stored bytes finds exactly what a search of the shown text finds.
bool isPlainText(const char *data, qsizetype size);

// Whether a block of lines is plain text and the line numbers inside it, from
// one pass: it notes how many LF bytes come before each page of the block, so
// counting up to any byte looks at one page at most.
class BlockSurvey
{
public:
    static constexpr qsizetype Page = 2048;

    // Surveys [data, data + size), which must stay as it is while the survey is used.
    void survey(const char *data, qsizetype size);

    // As isPlainText() of the whole block.
    bool isPlainText() const { return m_plain; }
    qint64 lineFeeds() const { return m_lineFeedsBefore.back(); }
    // The LF bytes before byte `offset` of the block.
    qint64 lineFeedsBefore(qsizetype offset) const;

private:
    const char *m_data = nullptr;
    bool m_plain = true;
    std::vector<qint64> m_lineFeedsBefore{0}; // at the start of each page, then in all
};

// The first byte in [data, data + size) that is one of `bytes` (one to four
// of them), or null.
const char *findAnyOf(const char *data, qsizetype size, QByteArrayView bytes);

// The first place in [data, data + size) where `needle` (not empty) occurs,
// or null. With `ignoreAsciiCase` the letters A-Z and a-z stand for each
// other (the needle must be in lower case then); every other byte only for itself.
const char *findBytes(const char *data, qsizetype size, QByteArrayView needle, bool ignoreAsciiCase);

} // namespace History
