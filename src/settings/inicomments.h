#pragma once

#include <QByteArray>

// corvane.ini is the user's file as much as the program's: comments written
// by hand (lines that begin with ';' or '#') survive the program writing it.
// QSettings composes the file anew from its values and knows no comments, so
// they are carried over from the text that was read: each block of comment
// lines goes back before the section header or key it stood before, and a
// block whose header or key is not written again, or that ended the file,
// goes to the end.
namespace Settings {

// `composed` (QSettings' text of the values) with the comments of `previous`.
QByteArray keepComments(const QByteArray &previous, const QByteArray &composed);

} // namespace Settings
