/*
 * Runs PCRE2's 8-bit API. compile encodes the pattern as UTF-8, compiles it with options that
 * mirror QRegularExpression's, tries JIT, and puts the result in a shared, read-only Code. Each
 * BytePattern pairs that code with a Scratch of its own (match data, JIT stack, match context),
 * built in each constructor and copy, so copies never share the buffers pcre2_match writes. find
 * matches from a byte offset and reads the match start from the output vector; matchIn is find
 * from 0 that drops the start.
 */
#include "history/bytepattern.h"

#include <QByteArray>
#include <new>

// Must be defined before pcre2.h, so that the unsuffixed names such as pcre2_code and pcre2_match
// select the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace History {

namespace {

// QRegularExpression lets the JIT's stack grow to 512 KiB; a line of 1 MiB
// may ask for more before a pattern is decided.
constexpr size_t JitStackStart = 32 * 1024;
constexpr size_t JitStackLimit = 4 * 1024 * 1024;

QString errorText(int errorCode)
{
    // A negative length means an unknown code or a message that did not fit, and it gives the
    // generic text instead.
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(errorCode, buffer, sizeof buffer);
    return length < 0 ? QStringLiteral("Unknown error")
                      : QString::fromUtf8(reinterpret_cast<const char *>(buffer), length);
}

} // namespace

struct BytePattern::Code
{
    // Owns the compiled code and frees it on destruction; it cannot be copied, so copies of a
    // pattern share it only through the shared_ptr.
    explicit Code(pcre2_code *compiled) : code(compiled) {}
    Code(const Code &) = delete;
    Code &operator=(const Code &) = delete;
    ~Code() { pcre2_code_free(code); }

    pcre2_code *code;
};

struct BytePattern::Scratch
{
    explicit Scratch(const pcre2_code *code)
        : matchData(pcre2_match_data_create_from_pattern(code, nullptr)),
          jitStack(pcre2_jit_stack_create(JitStackStart, JitStackLimit, nullptr)),
          context(pcre2_match_context_create(nullptr))
    {
        // Every match needs the match data and the context, so a failure to create either one
        // throws; a missing JIT stack is tolerated.
        if (!matchData || !context)
            throw std::bad_alloc();
        // Without a JIT stack of its own the engine keeps to its small default.
        if (jitStack)
            pcre2_jit_stack_assign(context, nullptr, jitStack);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch()
    {
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(jitStack);
        pcre2_match_data_free(matchData);
    }

    pcre2_match_data *matchData;
    pcre2_jit_stack *jitStack;
    pcre2_match_context *context;
};

std::variant<BytePattern, PatternError> BytePattern::compile(const QString &pattern, bool caseSensitive,
                                                             Scope scope)
{
    // The options QRegularExpression sets for UseUnicodePropertiesOption (and
    // CaseInsensitiveOption), plus the UTF mode it always sets.
    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!context)
        throw std::bad_alloc();
    if (scope == Scope::Lines) {
        options |= PCRE2_MULTILINE;
        pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    }

    const QByteArray utf8 = pattern.toUtf8();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()),
                                     options, &errorCode, &errorOffset, context.get());
    if (!code) {
        // errorOffset counts bytes of utf8. It is clamped to the size of utf8 and turned into
        // characters by decoding that prefix: an error after "é(" at byte 3 gives offset 2.
        const qsizetype offset =
            QString::fromUtf8(utf8.first(qsizetype(qMin<PCRE2_SIZE>(errorOffset, utf8.size())))).size();
        return PatternError{errorText(errorCode), offset};
    }
    // Without JIT support (some platforms, or no executable memory allowed)
    // pcre2_match interprets the code instead: slower, same result.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return BytePattern(std::make_shared<const Code>(code));
}

BytePattern::BytePattern(std::shared_ptr<const Code> code)
    : m_code(std::move(code)), m_scratch(std::make_unique<Scratch>(m_code->code))
{}

BytePattern::BytePattern(const BytePattern &other)
    : m_code(other.m_code), m_scratch(std::make_unique<Scratch>(m_code->code))
{}

BytePattern &BytePattern::operator=(const BytePattern &other)
{
    if (this != &other) {
        // The new Scratch is built before m_code changes, so if the allocation throws, the pattern
        // keeps its old code and scratch together.
        m_scratch = std::make_unique<Scratch>(other.m_code->code);
        m_code = other.m_code;
    }
    return *this;
}

BytePattern::BytePattern(BytePattern &&other) noexcept = default;
BytePattern &BytePattern::operator=(BytePattern &&other) noexcept = default;
BytePattern::~BytePattern() = default;

BytePattern::Outcome BytePattern::find(QByteArrayView utf8, qsizetype from, qsizetype &matchStart) const
{
    // An empty view may have no data pointer, which pcre2_match refuses.
    static const char empty = 0;
    const char *subject = utf8.isEmpty() ? &empty : utf8.data();
    const int result =
        pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(subject), PCRE2_SIZE(utf8.size()),
                    PCRE2_SIZE(from), PCRE2_NO_UTF_CHECK, m_scratch->matchData, m_scratch->context);
    if (result == PCRE2_ERROR_NOMATCH)
        return Outcome::NoMatch;
    // Any other negative result, such as a hit match limit or an exhausted JIT stack, becomes
    // Failed, not NoMatch.
    if (result < 0)
        return Outcome::Failed;
    // ovector[0] is the byte offset where the whole match starts, counted from the start of utf8
    // and not from `from`.
    matchStart = qsizetype(pcre2_get_ovector_pointer(m_scratch->matchData)[0]);
    return Outcome::Match;
}

BytePattern::Outcome BytePattern::matchIn(QByteArrayView utf8) const
{
    qsizetype start = 0;
    return find(utf8, 0, start);
}

} // namespace History
