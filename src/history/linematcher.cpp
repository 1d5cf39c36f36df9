#include "history/linematcher.h"

#include "common/displaytext.h"
#include "history/bytescan.h"

#include <array>
#include <cstring>

namespace History {

namespace {

bool isPrintableAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// The line of `lines` around byte `at`: its first byte and its length without
// the line end; `next` is where the following line begins.
struct LineBounds
{
    qsizetype start;
    qsizetype length;
    qsizetype next;
};

LineBounds lineAround(QByteArrayView lines, qsizetype at)
{
    const char *data = lines.data();
    const void *before = at > 0 ? ::memrchr(data, '\n', size_t(at)) : nullptr;
    const qsizetype start = before ? static_cast<const char *>(before) - data + 1 : 0;
    const void *after = std::memchr(data + at, '\n', size_t(lines.size() - at));
    const qsizetype end = after ? static_cast<const char *>(after) - data : lines.size();
    const qsizetype next = after ? end + 1 : end;
    const qsizetype length = end > start && after && data[end - 1] == '\r' ? end - 1 - start : end - start;
    return {start, length, next};
}

// Whether searching many lines at once for `pattern` finds every line that
// matches alone. It does unless the pattern can look past where it matches
// (look-around, \A \z \Z \G \K) or can refuse to give back what it took
// (atomic groups, possessive quantifiers, conditions, verbs such as
// (*COMMIT), callouts): next to the line end such a pattern can decide
// differently with the next line behind it. The test is on the text, so an
// escaped look-alike only costs the faster search, never a result.
bool blockSafe(const QString &pattern)
{
    static const std::array<QLatin1StringView, 17> risky = {
        QLatin1StringView("(?="),  QLatin1StringView("(?!"), QLatin1StringView("(?<="),
        QLatin1StringView("(?<!"), QLatin1StringView("(?>"), QLatin1StringView("(?("),
        QLatin1StringView("(*"),   QLatin1StringView("(?C"), QLatin1StringView("\\A"),
        QLatin1StringView("\\z"),  QLatin1StringView("\\Z"), QLatin1StringView("\\G"),
        QLatin1StringView("\\K"),  QLatin1StringView("*+"),  QLatin1StringView("++"),
        QLatin1StringView("?+"),   QLatin1StringView("}+"),
    };
    for (const QLatin1StringView piece : risky) {
        if (pattern.contains(piece))
            return false;
    }
    return true;
}

} // namespace

std::variant<LineMatcher, PatternError> LineMatcher::create(const MatchOptions &options)
{
    if (!options.regularExpression || options.text.isEmpty())
        return LineMatcher(options, std::nullopt, std::nullopt);
    auto linePattern = BytePattern::compile(options.text, options.caseSensitive, BytePattern::Scope::Line);
    if (auto *error = std::get_if<PatternError>(&linePattern))
        return *error;
    std::optional<BytePattern> blockPattern;
    if (blockSafe(options.text)) {
        auto lines = BytePattern::compile(options.text, options.caseSensitive, BytePattern::Scope::Lines);
        if (auto *pattern = std::get_if<BytePattern>(&lines))
            blockPattern = std::move(*pattern);
    }
    return LineMatcher(options, std::get<BytePattern>(std::move(linePattern)), std::move(blockPattern));
}

LineMatcher::LineMatcher(const MatchOptions &options, std::optional<BytePattern> linePattern,
                         std::optional<BytePattern> blockPattern)
    : m_options(options), m_linePattern(std::move(linePattern)), m_blockPattern(std::move(blockPattern))
{
    if (m_options.text.isEmpty()) {
        m_kind = Kind::Everything;
    } else if (m_options.regularExpression) {
        m_kind = Kind::Expression;
    } else {
        m_kind = Kind::Text;
        // The list compares case-folded characters; folded, an ASCII letter
        // stays ASCII and a few others (the Kelvin sign, the long s) become it.
        const QString text = m_options.caseSensitive ? m_options.text : m_options.text.toCaseFolded();
        if (isPrintableAscii(text))
            m_plainText = text.toLatin1();
    }
}

LineMatcher::LineMatcher(const LineMatcher &other) = default;
LineMatcher &LineMatcher::operator=(const LineMatcher &other) = default;
LineMatcher::LineMatcher(LineMatcher &&other) noexcept = default;
LineMatcher &LineMatcher::operator=(LineMatcher &&other) noexcept = default;
LineMatcher::~LineMatcher() = default;

bool LineMatcher::passes(QByteArrayView line) const
{
    return matches(line) != m_options.hideMatching;
}

bool LineMatcher::matches(QByteArrayView line) const
{
    return isPlainText(line.data(), line.size()) ? matchesPlain(line) : matchesShown(line);
}

bool LineMatcher::matchesPlain(QByteArrayView line) const
{
    switch (m_kind) {
    case Kind::Everything:
        return true;
    case Kind::Text:
        return m_plainText && findBytes(line.data(), line.size(), *m_plainText, !m_options.caseSensitive);
    case Kind::Expression:
        // Printable ASCII is valid UTF-8 and reads the same in every encoding.
        return m_linePattern->matchIn(line) == BytePattern::Outcome::Match;
    }
    return false;
}

bool LineMatcher::matchesShown(QByteArrayView line) const
{
    const QString shown = Util::displayText(line);
    switch (m_kind) {
    case Kind::Everything:
        return true;
    case Kind::Text:
        return shown.contains(m_options.text,
                              m_options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    case Kind::Expression:
        return m_linePattern->matchIn(shown.toUtf8()) == BytePattern::Outcome::Match;
    }
    return false;
}

void LineMatcher::forEachPassingLine(QByteArrayView lines, const LineFound &found) const
{
    forEachPassingLine(lines, isPlainText(lines.data(), lines.size()), found);
}

void LineMatcher::forEachPassingLine(QByteArrayView lines, bool plainText, const LineFound &found) const
{
    if (lines.isEmpty())
        return;
    if (!plainText) {
        forEachLine(lines, found);
        return;
    }
    if (!m_options.hideMatching) {
        forEachMatchingPlainLine(lines, found);
        return;
    }
    // The lines between two matching ones are the results.
    qsizetype next = 0;
    const auto between = [&](qsizetype start, qsizetype length) {
        for (qsizetype at = next; at < start;) {
            const LineBounds line = lineAround(lines, at);
            found(line.start, line.length);
            at = line.next;
        }
        next = lineAround(lines, start + length).next;
    };
    forEachMatchingPlainLine(lines, between);
    between(lines.size(), 0);
}

// Line by line, each line judged on its own.
void LineMatcher::forEachLine(QByteArrayView lines, const LineFound &found) const
{
    for (qsizetype at = 0; at < lines.size();) {
        const LineBounds line = lineAround(lines, at);
        if (passes(lines.sliced(line.start, line.length)))
            found(line.start, line.length);
        at = line.next;
    }
}

void LineMatcher::forEachMatchingPlainLine(QByteArrayView lines, const LineFound &found) const
{
    qsizetype rest = lines.size();
    switch (m_kind) {
    case Kind::Everything:
        rest = 0;
        break;
    case Kind::Text:
        rest = findTextLines(lines, found);
        break;
    case Kind::Expression:
        rest = m_blockPattern ? findExpressionLines(lines, found) : 0;
        break;
    }
    // What a whole-block search left undecided is decided line by line.
    for (qsizetype at = rest; at < lines.size();) {
        const LineBounds line = lineAround(lines, at);
        if (matchesPlain(lines.sliced(line.start, line.length)))
            found(line.start, line.length);
        at = line.next;
    }
}

// One search over the whole block; returns where the search ended, the block's end.
qsizetype LineMatcher::findTextLines(QByteArrayView lines, const LineFound &found) const
{
    if (!m_plainText)
        return lines.size();
    for (qsizetype at = 0; at < lines.size();) {
        const char *hit =
            findBytes(lines.data() + at, lines.size() - at, *m_plainText, !m_options.caseSensitive);
        if (!hit)
            break;
        const LineBounds line = lineAround(lines, hit - lines.data());
        found(line.start, line.length);
        at = line.next;
    }
    return lines.size();
}

// The expression over the whole block finds where a line may match; the line
// alone then decides. Returns where the search ended: the block's end, or the
// line where the engine gave up on the block as a whole.
qsizetype LineMatcher::findExpressionLines(QByteArrayView lines, const LineFound &found) const
{
    for (qsizetype at = 0; at < lines.size();) {
        qsizetype matchStart = 0;
        switch (m_blockPattern->find(lines, at, matchStart)) {
        case BytePattern::Outcome::NoMatch:
            return lines.size();
        case BytePattern::Outcome::Failed:
            return at;
        case BytePattern::Outcome::Match:
            break;
        }
        const LineBounds line = lineAround(lines, matchStart);
        if (m_linePattern->matchIn(lines.sliced(line.start, line.length)) == BytePattern::Outcome::Match)
            found(line.start, line.length);
        at = line.next;
    }
    return lines.size();
}

} // namespace History
