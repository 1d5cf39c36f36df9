/*
 * Keeps a search's found lines as compact rows in arrival order and gives each row its day, line
 * number and text. reset must come first: it sizes the per-day records that every other method
 * indexes by source. A text comes from today's list for list rows, else from the texts handed over
 * with hits, else from its file through readStoredLine.
 */
#include "history/searchresults.h"

#include "common/error.h"
#include "common/regularfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace History {

void SearchResults::reset(QList<SearchSource> sources, QList<QByteArray> todaysLines)
{
    m_sources = std::move(sources);
    m_todaysLines = std::move(todaysLines);
    m_days = QList<Day>(m_sources.size());
    m_rows.clear();
    m_texts.clear();
    m_textsFrom = -1;
    m_textsEnded = false;
}

void SearchResults::append(int source, const QList<SearchHit> &hits)
{
    Day &day = m_days[source];
    // A day's first row is fixed by its first non-empty batch; empty batches leave it at -1.
    if (day.firstRow < 0 && !hits.isEmpty())
        day.firstRow = size();
    day.hits += hits.size();
    // The list's lines never carry a text: the list has them.
    const bool fromList = m_sources[source].kind == SearchSource::Kind::TodaysList;
    for (const SearchHit &hit : hits) {
        // Set at the first file row; each later texted file row is appended in order, so
        // m_texts[row - m_textsFrom] is that row's text.
        if (!fromList && m_textsFrom < 0)
            m_textsFrom = size();
        m_rows.push_back(Row{hit.offset, hit.line.index(), qint32(hit.length), qint32(source)});
        // The search hands texts over for its first lines only.
        if (fromList || m_textsEnded)
            continue;
        if (hit.text)
            m_texts.append(*hit.text);
        else
            m_textsEnded = true;
    }
}

void SearchResults::setOutcome(int source, const SourceOutcome &outcome)
{
    m_days[source].outcome = outcome;
}

qint64 SearchResults::hitCount(int source) const
{
    return m_days[source].hits;
}

qint64 SearchResults::firstRow(int source) const
{
    return m_days[source].firstRow;
}

std::optional<SourceOutcome> SearchResults::outcome(int source) const
{
    return m_days[source].outcome;
}

std::optional<QByteArray> SearchResults::text(qint64 row) const
{
    const Row &found = m_rows[size_t(row)];
    const SearchSource &source = m_sources[found.source];
    if (source.kind == SearchSource::Kind::TodaysList)
        return m_todaysLines.value(found.line);
    if (row >= m_textsFrom && row - m_textsFrom < m_texts.size())
        return m_texts[row - m_textsFrom];
    return readStoredLine(source.path, found.offset, found.length);
}

std::optional<QByteArray> readStoredLine(const QString &path, qint64 offset, qint64 length)
{
    int fd = -1;
    try {
        fd = Util::openRegularFile(path, O_RDONLY);
    } catch (const Util::Error &) {
        return std::nullopt;
    }
    QByteArray text(length, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < length) {
        const ssize_t count = ::pread(fd, text.data() + filled, size_t(length - filled), offset + filled);
        // An interrupted read is retried; a zero count means the file ended early, and the
        // shortfall gives nullopt.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        filled += count;
    }
    ::close(fd);
    if (filled < length)
        return std::nullopt;
    return text;
}

} // namespace History
