#pragma once

#include <QByteArrayView>
#include <QString>

// How a stored line reads on screen, which is what a search compares with.
// The bytes are whatever the router sent: they are read as UTF-8 when they
// are valid UTF-8, otherwise one character per byte (Latin-1), and every
// control character becomes a visible symbol (C0 controls their pictures from
// U+2400, DEL U+2421, C1 controls U+FFFD). The list shows its lines the same
// way, so a search finds what the user sees.
namespace History {

QString shownLine(QByteArrayView line);

} // namespace History
