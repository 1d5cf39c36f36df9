#pragma once

#include "common/regularfile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The program's text files are single-byte text without a byte-order mark.
// Lines written end with CR LF; reading accepts LF or CR LF.
namespace Util {

// The lines of a text file, each without its line end. A line end at the very
// end adds no empty line. Throws Util::Error when the file cannot be opened or
// read, is no regular file or is larger than `limit` bytes.
QList<QByteArray> readTextLines(const QString &path, qint64 limit = SettingsFileLimit);

// Line `index` (from 0) of `lines`, or the empty text beyond the end.
QByteArray lineOrEmpty(const QList<QByteArray> &lines, qsizetype index);

// Opens `path` for appending (creating it), writes `line` and CR LF, closes it.
// Throws Util::Error when the file cannot be opened or written or is no regular file.
void appendLineCrLf(const QString &path, const QByteArray &line);

// Creates `path` afresh, replacing any file of that name, and writes `content`
// in one piece. Throws "Cannot create file ..." or "Stream write error".
void writeWholeFile(const QString &path, const QByteArray &content);

} // namespace Util
