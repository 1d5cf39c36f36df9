#pragma once

#include "matching/bytepattern.h"

#include <QByteArrayView>
#include <QList>
#include <QRegularExpression>
#include <QString>

// What the find bar looks for in log lines: plain text or a regular
// expression, with or without regard to case, matched against the text as the
// list shows it (see Util::displayText()). Most router lines are plain printable
// ASCII; for them the stored bytes are the shown text, so a search runs on the
// bytes without decoding them first: plain text directly, a regular
// expression through a BytePattern of the same expression.
namespace Matching {

// A found stretch of shown text: its first character and its length.
struct TextSpan
{
    qsizetype start;
    qsizetype length;
};

class LineMatcher
{
public:
    // An empty text matches every line.
    LineMatcher() = default;
    LineMatcher(const QString &text, bool regularExpression, bool caseSensitive);

    bool isEmpty() const;
    // False for a regular expression that does not compile; such a matcher
    // matches nothing, and errorString() says why.
    bool isValid() const;
    QString errorString() const;

    bool matches(QByteArrayView line) const;
    // The matches in a line's shown text, left to right, for highlighting.
    QList<TextSpan> spansIn(const QString &shown) const;

private:
    bool matchesAscii(QByteArrayView line) const;
    bool matchesShown(const QString &shown) const;

    QString m_text;
    QByteArray m_asciiText; // the text as bytes when it is printable ASCII, else empty
    bool m_regularExpression = false;
    Qt::CaseSensitivity m_case = Qt::CaseInsensitive;
    QRegularExpression m_expression; // judges validity, finds the spans to highlight
    BytePattern m_bytePattern;       // the same expression, for printable ASCII lines
};

} // namespace Matching
