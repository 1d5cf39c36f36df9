#pragma once

#include <QByteArrayView>
#include <QString>
#include <memory>
#include <variant>

// A regular expression run on stored bytes through PCRE2's 8-bit library in
// UTF mode: the engine QRegularExpression uses, with the options the find bar
// gives it (Unicode properties, optionally case folding), so on the same text
// both decide alike. Compiled once, with JIT where the system allows it.
namespace History {

// Why a pattern does not compile: PCRE2's message and the position in the
// pattern (in characters, from 0) where it stopped.
struct PatternError
{
    QString message;
    qsizetype offset = 0;
};

class BytePattern
{
public:
    enum class Scope
    {
        // The subject is one line: ^ and $ mean its ends, as in the list.
        Line,
        // The subject is many lines: ^ and $ also match at each line's ends
        // (LF or CR LF), and dot stops at them.
        Lines,
    };

    enum class Outcome
    {
        Match,
        NoMatch,
        // The engine gave up (a resource limit): neither a match nor proof of none.
        Failed,
    };

    static std::variant<BytePattern, PatternError> compile(const QString &pattern, bool caseSensitive,
                                                           Scope scope);

    // Copies share the compiled code, which matching only reads, and get their
    // own scratch space: each copy may be used from one thread at a time.
    BytePattern(const BytePattern &other);
    BytePattern &operator=(const BytePattern &other);
    BytePattern(BytePattern &&other) noexcept;
    BytePattern &operator=(BytePattern &&other) noexcept;
    ~BytePattern();

    // Looks for the pattern in `utf8` from byte `from` on; on a match
    // `matchStart` is where it begins. `utf8` must be valid UTF-8 (it is not
    // checked: the callers hand over printable ASCII or text they encoded).
    Outcome find(QByteArrayView utf8, qsizetype from, qsizetype &matchStart) const;
    Outcome matchIn(QByteArrayView utf8) const;

private:
    struct Code;
    struct Scratch;

    explicit BytePattern(std::shared_ptr<const Code> code);

    std::shared_ptr<const Code> m_code;
    // Scratch space the engine writes into while matching; not part of the
    // pattern's value, hence written to from const members.
    std::unique_ptr<Scratch> m_scratch;
};

} // namespace History
