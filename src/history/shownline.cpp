/*
 * Turns a stored line's bytes into the text shown on screen, each control character replaced by a
 * visible symbol.
 */
#include "history/shownline.h"

namespace History {

namespace {

QChar visibleControl(char16_t code)
{
    // E.g. code 0x0A maps to U+240A, its picture.
    if (code < 0x20)
        return QChar(char16_t(0x2400 + code));
    if (code == 0x7f)
        return QChar(char16_t(0x2421));
    return QChar(QChar::ReplacementCharacter);
}

} // namespace

QString shownLine(QByteArrayView line)
{
    QString text = line.isValidUtf8() ? QString::fromUtf8(line) : QString::fromLatin1(line);
    for (QChar &character : text) {
        if (character.category() == QChar::Other_Control)
            character = visibleControl(character.unicode());
    }
    return text;
}

} // namespace History
