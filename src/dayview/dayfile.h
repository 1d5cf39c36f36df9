#pragma once

#include "viewer/linestore.h"

#include <QString>

// A daily file read for the day window, straight into the list's own storage.
// The file is read in pieces and each line is copied once, from the piece into
// the store's blocks, so opening a day costs the day's size plus the store's
// small cost per line: never the whole file beside its lines, nor an object
// per line. Runs on any thread; the store then moves to the list whole.
namespace DayView {

// The lines of the daily file at `path`, each without its CR LF (a lone LF
// ends a line too); a last line without an ending counts. Throws Util::Error
// naming the file when it cannot be opened or read, is not a regular file or
// is larger than Syslog::DailyLogReadLimit.
Viewer::LineStore readDayFile(const QString &path);

} // namespace DayView
