#include "common/displaytext.h"

namespace Util {

namespace {

// C0 controls have their own pictures in the block U+2400 ("control
// pictures"), DEL has U+2421; the C1 controls have none and show as the
// replacement character.
QChar visibleControl(char16_t code)
{
    if (code < 0x20)
        return QChar(char16_t(0x2400 + code));
    if (code == 0x7f)
        return QChar(char16_t(0x2421));
    return QChar(QChar::ReplacementCharacter);
}

void showControls(QString &text, bool keepLineFeeds)
{
    for (QChar &character : text) {
        if (character.category() != QChar::Other_Control)
            continue;
        if (keepLineFeeds && character == u'\n')
            continue;
        character = visibleControl(character.unicode());
    }
}

// The bytes as text: UTF-8 when they are valid UTF-8, else Latin-1.
QString decodeText(QByteArrayView bytes)
{
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

} // namespace

QString displayText(QByteArrayView line)
{
    QString text = decodeText(line);
    showControls(text, false);
    return text;
}

QString displayMultiLineText(QByteArrayView text)
{
    QString result = decodeText(text);
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(u'\r', u'\n');
    showControls(result, true);
    return result;
}

} // namespace Util
