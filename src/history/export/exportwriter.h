#pragma once

#include "common/regionaltime.h"
#include "history/export/exportformat.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// Writes lines to a file the user chose, in one of the export forms. The file
// is written beside its final name and renamed over it only when whole
// (QSaveFile, as the settings files are written), so a failure or a cancel
// leaves no half file under that name, and an earlier file of that name
// stays as it was.
namespace History {

enum class ExportEnd
{
    Written,
    Cancelled,
    // Only from ExportJob: exportLines throws instead.
    Failed,
};

// Called after every chunk written with the number of lines done; returning
// false cancels the export.
using ExportProgress = std::function<bool(qsizetype linesDone)>;

// Throws Util::Error ("Cannot create file "<path>". <reason>") when the file
// cannot be written; `formats` are those the lines' stamps were written in.
ExportEnd exportLines(const QList<QByteArray> &lines, const QString &path, ExportFormat format,
                      const Util::RegionalFormats &formats, const ExportProgress &progress = {});

} // namespace History
