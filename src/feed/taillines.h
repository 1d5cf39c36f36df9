#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The end of a long text file without reading all of it: the daily file of a
// busy day holds millions of lines, of which a new run keeps the last ones.
namespace Feed {

// The last lines of the text file `path`, oldest first, without their line
// ends (LF or CR LF): at most `maxLines` of them, from at most the last
// `maxBytes` bytes of the file (a line cut by that limit is left out). A final
// line without its line end counts. A missing file has no lines. Throws
// Util::Error naming the file when it cannot be read or is no regular file.
QList<QByteArray> readLastLines(const QString &path, qsizetype maxLines, qsizetype maxBytes);

} // namespace Feed
