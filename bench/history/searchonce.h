#pragma once

#include <QString>

// One search of every day by Corvane's own classes, as the search window runs
// it: HistorySearch on its thread, the found lines kept in SearchResults on
// the UI thread, and a timer on the UI thread that notes how long it ever
// waited for its turn. Run in a process of its own, so its peak memory
// (VmHWM) is the search's alone.
namespace BenchHistory {

struct SearchOnce
{
    QString programDir;
    QString text;
    bool regularExpression = false;
    bool caseSensitive = true;
};

// Runs the search and prints one line: hits=N wall_ms=... first_ms=... stall_ms=... peak_kib=...
// Returns the process's exit code.
int runSearchOnce(const SearchOnce &search);

} // namespace BenchHistory
