#include "matching/linematcher.h"

#include "common/displaytext.h"

#include <QLatin1StringView>
#include <algorithm>
#include <cstring>

namespace Matching {

namespace {

bool isPrintableByte(unsigned char c)
{
    // Below 0x20 the subtraction wraps around: one comparison tests both ends.
    return unsigned(c - 0x20) < 0x5f;
}

// Every line passes through here on each filter pass, so the bytes are tested
// eight at a time: a byte below 0x20 leaves its top bit set after subtracting
// 0x20 from each byte (unless its own top bit was set), a byte above 0x7e has
// it set after adding 1 or before. A borrow or carry reaches past a byte only
// when that byte is already found out.
bool isPrintableAscii(QByteArrayView bytes)
{
    constexpr quint64 ones = 0x0101010101010101u;
    constexpr quint64 topBits = 0x8080808080808080u;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    for (; at + qsizetype(sizeof(quint64)) <= size; at += sizeof(quint64)) {
        quint64 word;
        std::memcpy(&word, data + at, sizeof word);
        const quint64 belowSpace = (word - ones * 0x20) & ~word & topBits;
        const quint64 aboveTilde = ((word + ones) | word) & topBits;
        if (belowSpace | aboveTilde)
            return false;
    }
    return std::all_of(data + at, data + size, isPrintableByte);
}

} // namespace

LineMatcher::LineMatcher(const QString &text, bool regularExpression, bool caseSensitive)
    : m_text(text), m_regularExpression(regularExpression),
      m_case(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive)
{
    if (m_regularExpression) {
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (!caseSensitive)
            options |= QRegularExpression::CaseInsensitiveOption;
        m_expression = QRegularExpression(text, options);
        m_expression.optimize();
        if (m_expression.isValid())
            m_bytePattern = BytePattern(text, caseSensitive);
    } else {
        const QByteArray latin1 = text.toLatin1();
        if (isPrintableAscii(latin1) && QString::fromLatin1(latin1) == text)
            m_asciiText = latin1;
    }
}

bool LineMatcher::isEmpty() const
{
    return m_text.isEmpty();
}

bool LineMatcher::isValid() const
{
    return !m_regularExpression || m_expression.isValid();
}

QString LineMatcher::errorString() const
{
    return isValid() ? QString() : m_expression.errorString();
}

bool LineMatcher::matches(QByteArrayView line) const
{
    if (isEmpty())
        return true;
    if (!isValid())
        return false;
    if (!isPrintableAscii(line))
        return matchesShown(Util::displayText(line));
    if (m_regularExpression)
        return matchesAscii(line);
    // A text with other characters than printable ASCII cannot occur in such a line.
    if (m_asciiText.isEmpty())
        return false;
    // glibc's memmem is several times faster than a general search here.
    if (m_case == Qt::CaseSensitive)
        return ::memmem(line.data(), size_t(line.size()), m_asciiText.constData(),
                        size_t(m_asciiText.size())) != nullptr;
    return QLatin1StringView(line.data(), line.size()).indexOf(QLatin1StringView(m_asciiText), 0, m_case) >=
           0;
}

bool LineMatcher::matchesAscii(QByteArrayView line) const
{
    // Printable ASCII is valid UTF-8 and reads the same in every encoding.
    switch (m_bytePattern.matchIn(line)) {
    case BytePattern::Outcome::Match:
        return true;
    case BytePattern::Outcome::NoMatch:
        return false;
    case BytePattern::Outcome::Undecided:
        break;
    }
    return matchesShown(QString::fromLatin1(line));
}

bool LineMatcher::matchesShown(const QString &shown) const
{
    if (m_regularExpression)
        return m_expression.match(shown).hasMatch();
    return shown.contains(m_text, m_case);
}

QList<TextSpan> LineMatcher::spansIn(const QString &shown) const
{
    QList<TextSpan> spans;
    if (isEmpty() || !isValid())
        return spans;
    if (m_regularExpression) {
        QRegularExpressionMatchIterator found = m_expression.globalMatch(shown);
        while (found.hasNext()) {
            const QRegularExpressionMatch match = found.next();
            if (match.capturedLength() > 0)
                spans.append(TextSpan{match.capturedStart(), match.capturedLength()});
        }
        return spans;
    }
    for (qsizetype at = shown.indexOf(m_text, 0, m_case); at >= 0;
         at = shown.indexOf(m_text, at + m_text.size(), m_case))
        spans.append(TextSpan{at, m_text.size()});
    return spans;
}

} // namespace Matching
