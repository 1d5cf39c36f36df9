#pragma once

// The log list's settings kept in corvane.ini: colours on or off and the find
// bar's toggles. Missing or unreadable values take the defaults.
namespace App {

class IniSettings;

struct ViewSettings
{
    bool colours = true;
    bool findRegularExpression = false;
    bool findMatchCase = false;
    bool findHideMatching = false;

    static ViewSettings read(const IniSettings &settings);
    void write(IniSettings &settings) const;

    bool operator==(const ViewSettings &) const = default;
};

} // namespace App
