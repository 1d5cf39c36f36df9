#include "matching/bytepattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace Matching {

struct BytePattern::Code
{
    explicit Code(pcre2_code *compiled) : code(compiled) {}
    Code(const Code &) = delete;
    Code &operator=(const Code &) = delete;
    ~Code() { pcre2_code_free(code); }

    pcre2_code *code;
};

struct BytePattern::MatchData
{
    // One offset pair is enough: only whether there is a match is asked, and
    // with fewer pairs than groups pcre2_match still reports the match.
    MatchData() : data(pcre2_match_data_create(1, nullptr)) {}
    MatchData(const MatchData &) = delete;
    MatchData &operator=(const MatchData &) = delete;
    ~MatchData() { pcre2_match_data_free(data); }

    pcre2_match_data *data;
};

BytePattern::BytePattern() = default;

BytePattern::BytePattern(const QString &pattern, bool caseSensitive)
{
    // The options QRegularExpression sets for UseUnicodePropertiesOption (and
    // CaseInsensitiveOption), plus the UTF mode it always sets.
    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    const QByteArray utf8 = pattern.toUtf8();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()),
                                     options, &errorCode, &errorOffset, nullptr);
    if (!code)
        return;
    m_code = std::make_shared<const Code>(code);
    // Without JIT support (some platforms, or no executable memory allowed)
    // pcre2_match interprets the code instead: slower, same result.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    createMatchData();
}

BytePattern::BytePattern(const BytePattern &other) : m_code(other.m_code)
{
    createMatchData();
}

BytePattern &BytePattern::operator=(const BytePattern &other)
{
    if (this != &other) {
        m_code = other.m_code;
        createMatchData();
    }
    return *this;
}

BytePattern::BytePattern(BytePattern &&other) noexcept = default;
BytePattern &BytePattern::operator=(BytePattern &&other) noexcept = default;
BytePattern::~BytePattern() = default;

void BytePattern::createMatchData()
{
    m_matchData.reset();
    if (!m_code)
        return;
    auto matchData = std::make_unique<MatchData>();
    if (matchData->data)
        m_matchData = std::move(matchData);
}

BytePattern::Outcome BytePattern::matchIn(QByteArrayView utf8) const
{
    if (!m_code || !m_matchData)
        return Outcome::Undecided;
    // An empty view may have no data pointer, which pcre2_match refuses.
    static const char empty = 0;
    const char *subject = utf8.isEmpty() ? &empty : utf8.data();
    const int result =
        pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(subject), PCRE2_SIZE(utf8.size()), 0,
                    PCRE2_NO_UTF_CHECK, m_matchData->data, nullptr);
    if (result >= 0)
        return Outcome::Match;
    return result == PCRE2_ERROR_NOMATCH ? Outcome::NoMatch : Outcome::Undecided;
}

} // namespace Matching
