/*
 * Carries hand-written comment lines from the previous INI text into the freshly composed one. A
 * first pass groups each run of comment lines under the place of the next line that is neither
 * blank nor a comment. That place is a header "[section]" or a key "section/key". A second pass
 * over the composed text writes each group back before the line with the same place. Groups whose
 * place never appears follow in first-seen order, then the comments that ended the file.
 */
#include "settings/inicomments.h"

#include <QHash>
#include <QList>

namespace Settings {

namespace {

bool isComment(const QByteArray &trimmed)
{
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// What a line is the place of: "[section]" for a header, "section/key" for a
// key; keys before the first header lie in [General], as QSettings reads them.
class Places
{
public:
    QByteArray placeOf(const QByteArray &trimmed)
    {
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            // For example, "[ Net ]" gives section "Net" and place "[Net]", and the keys after it
            // become "Net/key".
            m_section = trimmed.sliced(1, trimmed.size() - 2).trimmed();
            return '[' + m_section + ']';
        }
        const qsizetype equals = trimmed.indexOf('=');
        return m_section + '/' + (equals < 0 ? trimmed : trimmed.first(equals).trimmed());
    }

private:
    QByteArray m_section = "General";
};

QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    // A text ending in '\n' splits into a trailing empty element, which is dropped so no extra
    // line end is written.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

} // namespace

QByteArray keepComments(const QByteArray &previous, const QByteArray &composed)
{
    // The comment blocks of the previous text, by the place that followed them.
    QHash<QByteArray, QList<QByteArray>> blocks;
    QList<QByteArray> order;
    QList<QByteArray> block;
    Places previousPlaces;
    for (const QByteArray &line : linesOf(previous)) {
        const QByteArray trimmed = line.trimmed();
        if (isComment(trimmed)) {
            block.append(line);
            continue;
        }
        if (trimmed.isEmpty())
            continue;
        const QByteArray place = previousPlaces.placeOf(trimmed); // also for the section it opens
        if (block.isEmpty())
            continue;
        if (!blocks.contains(place))
            order.append(place);
        // Two blocks before the same place, such as a key written twice, are joined in their
        // order.
        blocks[place] += block;
        block.clear();
    }
    if (blocks.isEmpty() && block.isEmpty())
        return composed;

    const QByteArray lineEnd =
        composed.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    QByteArray merged;
    Places composedPlaces;
    for (const QByteArray &line : linesOf(composed)) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            const QByteArray place = composedPlaces.placeOf(trimmed);
            // take() removes the block, so a place that recurs gets its comments only once, and
            // the blocks left afterwards are exactly those with no place.
            for (const QByteArray &comment : blocks.take(place))
                merged += comment + lineEnd;
        }
        merged += line + lineEnd;
    }
    for (const QByteArray &place : std::as_const(order)) {
        for (const QByteArray &comment : blocks.take(place))
            merged += comment + lineEnd;
    }
    for (const QByteArray &comment : std::as_const(block))
        merged += comment + lineEnd;
    return merged;
}

} // namespace Settings
