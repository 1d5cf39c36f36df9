#pragma once

#include "history/bytepattern.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

// What a search of stored lines looks for, with the find bar's options: plain
// text or a regular expression, with or without regard to case, and "hide
// matching" (the lines that do not match are the results). A line is matched
// as the list shows it (see Util::displayText). Lines of printable ASCII, nearly
// every router line, read the same stored and shown, so they are matched as
// bytes; so are whole blocks of them at once, which is what makes a search of
// many days about as fast as reading them.
namespace History {

struct MatchOptions
{
    QString text; // empty matches every line
    bool regularExpression = false;
    bool caseSensitive = false;
    bool hideMatching = false;
};

class LineMatcher
{
public:
    // A regular expression that does not compile gives its error instead.
    static std::variant<LineMatcher, PatternError> create(const MatchOptions &options);

    // Copies may be used on different threads, each by one at a time.
    LineMatcher(const LineMatcher &other);
    LineMatcher &operator=(const LineMatcher &other);
    LineMatcher(LineMatcher &&other) noexcept;
    LineMatcher &operator=(LineMatcher &&other) noexcept;
    ~LineMatcher();

    const MatchOptions &options() const { return m_options; }

    // Whether `line` (without its line end) is a result: it matches, or with
    // hideMatching it does not.
    bool passes(QByteArrayView line) const;

    // Calls `found` with the first byte and the length (without the line end)
    // of every line of `lines` that passes, in order. `lines` holds whole
    // lines, each ended by LF or CR LF; the last one may lack its end.
    using LineFound = std::function<void(qsizetype start, qsizetype length)>;
    void forEachPassingLine(QByteArrayView lines, const LineFound &found) const;
    // The same when the caller knows already whether `lines` is plain text (see isPlainText).
    void forEachPassingLine(QByteArrayView lines, bool plainText, const LineFound &found) const;

private:
    enum class Kind
    {
        Everything,
        Text,
        Expression,
    };

    LineMatcher(const MatchOptions &options, std::optional<BytePattern> linePattern,
                std::optional<BytePattern> blockPattern);

    bool matches(QByteArrayView line) const;
    bool matchesPlain(QByteArrayView line) const;
    bool matchesShown(QByteArrayView line) const;
    void forEachLine(QByteArrayView lines, const LineFound &found) const;
    void forEachMatchingPlainLine(QByteArrayView lines, const LineFound &found) const;
    qsizetype findTextLines(QByteArrayView lines, const LineFound &found) const;
    qsizetype findExpressionLines(QByteArrayView lines, const LineFound &found) const;

    MatchOptions m_options;
    Kind m_kind = Kind::Everything;
    // The text as bytes of a printable ASCII line, folded to lower case when
    // case does not count; nullopt when no such line can hold it.
    std::optional<QByteArray> m_plainText;
    std::optional<BytePattern> m_linePattern;
    // The same expression over many lines at once; nullopt when the pattern
    // could tell a line from the same line among others (see blockSafe).
    std::optional<BytePattern> m_blockPattern;
};

} // namespace History
