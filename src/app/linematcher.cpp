#include "app/linematcher.h"

#include "app/displaytext.h"

#include <QLatin1StringView>
#include <algorithm>

namespace App {

namespace {

bool isPrintableAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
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
        return matchesShown(displayText(line));
    if (m_regularExpression)
        return matchesShown(QString::fromLatin1(line));
    // A text with other characters than printable ASCII cannot occur in such a line.
    if (m_asciiText.isEmpty())
        return false;
    if (m_case == Qt::CaseSensitive)
        return line.indexOf(m_asciiText) >= 0;
    return QLatin1StringView(line.data(), line.size()).indexOf(QLatin1StringView(m_asciiText), 0, m_case) >=
           0;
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

} // namespace App
