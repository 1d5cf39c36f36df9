#include "history/bytescan.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace History {

namespace {

bool isPrintableAscii(unsigned char c)
{
    return c >= 0x20 && c <= 0x7e;
}

qint64 countLineFeedsBytewise(const char *data, qsizetype size)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < size; ++i)
        count += data[i] == '\n';
    return count;
}

// Whether bytes `from` to `to` of [data, data + size) are plain text; a CR
// at the end of the range is judged by the byte after it.
bool isPlainTextBytewise(const char *data, qsizetype from, qsizetype to, qsizetype size)
{
    for (qsizetype i = from; i < to; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (isPrintableAscii(c) || c == '\n')
            continue;
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            continue;
        return false;
    }
    return true;
}

bool isLowerAsciiLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

// Whether `place` begins with `needle`; with `ignoreAsciiCase` an upper-case
// letter there matches its lower-case one in the needle.
bool sameBytes(const char *place, QByteArrayView needle, bool ignoreAsciiCase)
{
    if (!ignoreAsciiCase)
        return std::memcmp(place, needle.data(), size_t(needle.size())) == 0;
    for (qsizetype i = 0; i < needle.size(); ++i) {
        const char c = place[i];
        if ((c >= 'A' && c <= 'Z' ? char(c + 0x20) : c) != needle[i])
            return false;
    }
    return true;
}

const char *findBytesBytewise(const char *data, qsizetype size, QByteArrayView needle, bool ignoreAsciiCase)
{
    if (!ignoreAsciiCase)
        return static_cast<const char *>(::memmem(data, size_t(size), needle.data(), size_t(needle.size())));
    for (qsizetype at = 0; at + needle.size() <= size; ++at) {
        if (sameBytes(data + at, needle, ignoreAsciiCase))
            return data + at;
    }
    return nullptr;
}

} // namespace

#ifdef __SSE2__

qint64 countLineFeeds(const char *data, qsizetype size)
{
    const __m128i lineFeed = _mm_set1_epi8('\n');
    qint64 count = 0;
    qsizetype at = 0;
    // Each step adds 1 per LF to one of 16 byte counters; they are summed
    // before they can overflow, after at most 255 steps.
    while (size - at >= 16) {
        const qsizetype steps = qMin<qsizetype>((size - at) / 16, 255);
        __m128i counters = _mm_setzero_si128();
        for (qsizetype step = 0; step < steps; ++step, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, lineFeed));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    return count + countLineFeedsBytewise(data + at, size - at);
}

bool isPlainText(const char *data, qsizetype size)
{
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7f);
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    // A signed comparison below 0x20 catches the control characters and,
    // since they count as negative, every byte from 0x80 on.
    __m128i odd = _mm_setzero_si128();
    __m128i loneReturns = _mm_setzero_si128();
    qsizetype at = 0;
    for (; size - at >= 17; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + 1));
        const __m128i isLineFeed = _mm_cmpeq_epi8(bytes, lineFeed);
        const __m128i isReturn = _mm_cmpeq_epi8(bytes, carriageReturn);
        const __m128i control = _mm_or_si128(_mm_cmplt_epi8(bytes, space), _mm_cmpeq_epi8(bytes, del));
        odd = _mm_or_si128(odd, _mm_andnot_si128(_mm_or_si128(isLineFeed, isReturn), control));
        loneReturns = _mm_or_si128(loneReturns, _mm_andnot_si128(_mm_cmpeq_epi8(next, lineFeed), isReturn));
    }
    if (_mm_movemask_epi8(_mm_or_si128(odd, loneReturns)) != 0)
        return false;
    return isPlainTextBytewise(data, at, size, size);
}

// isPlainText and countLineFeeds in one pass, page by page: the two passes
// over every block a search reads were a quarter of its work.
void BlockSurvey::survey(const char *data, qsizetype size)
{
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7f);
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    __m128i odd = _mm_setzero_si128();
    m_data = data;
    m_plain = true;
    m_lineFeedsBefore.clear();
    qint64 lineFeeds = 0;
    for (qsizetype page = 0; page < size; page += Page) {
        m_lineFeedsBefore.push_back(lineFeeds);
        const qsizetype end = qMin(page + Page, size);
        // A page is 128 steps: the byte counters cannot overflow.
        __m128i counters = _mm_setzero_si128();
        qsizetype at = page;
        for (; at + 16 <= end && at + 16 < size; at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + 1));
            const __m128i isLineFeed = _mm_cmpeq_epi8(bytes, lineFeed);
            const __m128i isReturn = _mm_cmpeq_epi8(bytes, carriageReturn);
            const __m128i control = _mm_or_si128(_mm_cmplt_epi8(bytes, space), _mm_cmpeq_epi8(bytes, del));
            const __m128i loneReturn = _mm_andnot_si128(_mm_cmpeq_epi8(next, lineFeed), isReturn);
            odd = _mm_or_si128(
                odd, _mm_or_si128(_mm_andnot_si128(_mm_or_si128(isLineFeed, isReturn), control), loneReturn));
            counters = _mm_sub_epi8(counters, isLineFeed);
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        lineFeeds += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        lineFeeds += countLineFeedsBytewise(data + at, end - at);
        m_plain = m_plain && isPlainTextBytewise(data, at, end, size);
    }
    m_lineFeedsBefore.push_back(lineFeeds);
    m_plain = m_plain && _mm_movemask_epi8(odd) == 0;
}

const char *findAnyOf(const char *data, qsizetype size, QByteArrayView bytes)
{
    Q_ASSERT(bytes.size() >= 1 && bytes.size() <= 4);
    // Unused places repeat the first byte.
    __m128i wanted[4];
    for (qsizetype i = 0; i < 4; ++i)
        wanted[i] = _mm_set1_epi8(bytes[i < bytes.size() ? i : 0]);
    const auto matches = [&wanted](__m128i chunk) {
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, wanted[0]), _mm_cmpeq_epi8(chunk, wanted[1])),
                         _mm_or_si128(_mm_cmpeq_epi8(chunk, wanted[2]), _mm_cmpeq_epi8(chunk, wanted[3])));
        return unsigned(_mm_movemask_epi8(found));
    };
    qsizetype at = 0;
    for (; at + 16 <= size; at += 16) {
        if (const unsigned mask = matches(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at))))
            return data + at + __builtin_ctz(mask);
    }
    // The last bytes (most fields are shorter than 16) in a copy, of which
    // only they count.
    if (at < size) {
        alignas(16) char rest[16] = {};
        std::memcpy(rest, data + at, size_t(size - at));
        const unsigned mask =
            matches(_mm_load_si128(reinterpret_cast<const __m128i *>(rest))) & ((1u << (size - at)) - 1);
        if (mask)
            return data + at + __builtin_ctz(mask);
    }
    return nullptr;
}

// Compares the needle's first and last byte at 16 places at once and looks
// closer only where both agree (W. Muła's "SIMD-friendly" substring search):
// several times fewer steps than a general search on text where the
// needle's first byte is frequent, as in log lines.
const char *findBytes(const char *data, qsizetype size, QByteArrayView needle, bool ignoreAsciiCase)
{
    const qsizetype length = needle.size();
    if (length > size)
        return nullptr;
    const auto caseBit = [ignoreAsciiCase](char c) {
        return char(ignoreAsciiCase && isLowerAsciiLetter(c) ? 0x20 : 0);
    };
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    const __m128i firstFold = _mm_set1_epi8(caseBit(needle.front()));
    const __m128i lastFold = _mm_set1_epi8(caseBit(needle.back()));
    qsizetype at = 0;
    for (; at + length - 1 + 16 <= size; at += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + length - 1));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(heads, firstFold), first),
                                           _mm_cmpeq_epi8(_mm_or_si128(tails, lastFold), last));
        for (unsigned candidates = unsigned(_mm_movemask_epi8(both)); candidates;
             candidates &= candidates - 1) {
            const char *place = data + at + __builtin_ctz(candidates);
            if (sameBytes(place, needle, ignoreAsciiCase))
                return place;
        }
    }
    return findBytesBytewise(data + at, size - at, needle, ignoreAsciiCase);
}

#else

qint64 countLineFeeds(const char *data, qsizetype size)
{
    return countLineFeedsBytewise(data, size);
}

bool isPlainText(const char *data, qsizetype size)
{
    return isPlainTextBytewise(data, 0, size, size);
}

void BlockSurvey::survey(const char *data, qsizetype size)
{
    m_data = data;
    m_plain = isPlainText(data, size);
    m_lineFeedsBefore.clear();
    qint64 lineFeeds = 0;
    for (qsizetype page = 0; page < size; page += Page) {
        m_lineFeedsBefore.push_back(lineFeeds);
        lineFeeds += countLineFeeds(data + page, qMin(Page, size - page));
    }
    m_lineFeedsBefore.push_back(lineFeeds);
}

const char *findAnyOf(const char *data, qsizetype size, QByteArrayView bytes)
{
    for (qsizetype at = 0; at < size; ++at) {
        for (const char wanted : bytes) {
            if (data[at] == wanted)
                return data + at;
        }
    }
    return nullptr;
}

const char *findBytes(const char *data, qsizetype size, QByteArrayView needle, bool ignoreAsciiCase)
{
    return findBytesBytewise(data, size, needle, ignoreAsciiCase);
}

#endif

qint64 BlockSurvey::lineFeedsBefore(qsizetype offset) const
{
    const qsizetype page = offset / Page;
    return m_lineFeedsBefore[size_t(page)] + countLineFeeds(m_data + page * Page, offset - page * Page);
}

} // namespace History
