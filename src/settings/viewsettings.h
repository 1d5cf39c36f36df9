#pragma once

#include <QString>

// The log list's settings kept in corvane.ini: colours on or off, the find
// bar's toggles and the filter in force, and whether the statistics window was
// open. Missing or unreadable values take the defaults.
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

    static ViewSettings read(const IniSettings &settings);
    void write(IniSettings &settings) const;

    bool operator==(const ViewSettings &) const = default;
};

} // namespace Settings
