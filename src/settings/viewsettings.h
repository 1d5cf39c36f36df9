#pragma once

#include <QString>
#include <QtGlobal>

// The log list's settings kept in corvane.ini: colours on or off, the find
// bar's toggles and the filter in force, whether the statistics window was
// open, and the compact view. Missing or unreadable values take the defaults. Beside them, the
// list's memory budget (ListMaxMiB), which only the user sets.
namespace Settings {

class IniSettings;

struct ViewSettings
{
    bool colours = true;
    bool findRegularExpression = false;
    bool findMatchCase = false;
    bool findHideMatching = false;
    QString findText; // empty: no filter
    bool statisticsOpen = false;
    bool compactView = false;
    bool compactCountry = false;

    static ViewSettings read(const IniSettings &settings);
    void write(IniSettings &settings) const;

    bool operator==(const ViewSettings &) const = default;
};

// The list's memory budget in bytes: ListMaxMiB when it is a whole number above
// 0, else defaultListMemoryBudget(physicalMemory()).
qint64 listMemoryBudget(const IniSettings &settings);
// A quarter of `physicalBytes`, at most 2 GiB; 2 GiB when the size is unknown (0).
qint64 defaultListMemoryBudget(qint64 physicalBytes);
// The machine's memory in bytes, 0 when the system does not say.
qint64 physicalMemory();

} // namespace Settings
