#pragma once

#include <QByteArrayView>
#include <QString>
#include <memory>

// A regular expression matched against text held as UTF-8 bytes, through
// PCRE2's 8-bit library: the same engine QRegularExpression runs on UTF-16,
// compiled with the same options (UTF, Unicode properties, optional case
// folding), so on the same text both decide alike. Matching bytes in place
// spares decoding each line into a QString, and a match-data block kept per
// object spares the allocations QRegularExpression makes on every match.
namespace Matching {

class BytePattern
{
public:
    enum class Outcome
    {
        Match,
        NoMatch,
        Undecided
    };

    // A pattern that decides nothing.
    BytePattern();
    // A pattern that does not compile decides nothing either; the caller
    // keeps QRegularExpression as the judge of what is valid and why not.
    BytePattern(const QString &pattern, bool caseSensitive);
    // Copies share the compiled code, which matching only reads, and get their
    // own match data: each copy may be used from one thread at a time.
    BytePattern(const BytePattern &other);
    BytePattern &operator=(const BytePattern &other);
    BytePattern(BytePattern &&other) noexcept;
    BytePattern &operator=(BytePattern &&other) noexcept;
    ~BytePattern();

    // Whether the pattern occurs in `utf8`, which must be valid UTF-8 (it is
    // not checked). Undecided when the pattern did not compile or the engine
    // gave up (a resource limit): the caller then asks QRegularExpression.
    Outcome matchIn(QByteArrayView utf8) const;

private:
    struct Code;
    struct MatchData;

    void createMatchData();

    std::shared_ptr<const Code> m_code;
    // Scratch space the engine writes into while matching; not part of the
    // pattern's value, hence written to from const members.
    std::unique_ptr<MatchData> m_matchData;
};

} // namespace Matching
