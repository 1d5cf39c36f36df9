#pragma once

#include "common/regionaltime.h"
#include "lookup/weblookups.h"

#include <QDateTime>
#include <QString>
#include <functional>

class QWidget;

namespace Commands {
class LineCommands;
}

namespace Settings {
struct ViewSettings;
}

// "Open day…": the user picks one of the daily files in "logfiles", newest day
// first, and it opens read-only in a window of its own. The file is read on a
// worker thread straight into the list's storage (see dayfile.h), so a long
// day does not hold up reception; the window then takes the lines whole.
namespace DayView {

class DayOpener
{
public:
    // `place` puts each new day window where the last one stood, before it shows.
    DayOpener(QWidget *window, QString programDir, std::function<QDateTime()> clock,
              Util::RegionalFormats formats, std::function<void(QWidget *)> place = {});

    // The folder whose "logfiles" are offered: an attached window's are the run's it shows.
    void setProgramDir(const QString &programDir) { m_programDir = programDir; }

    // Asks for the day and opens it with the window's line commands, colours,
    // find toggles and look-up sites.
    void open(const Commands::LineCommands &commands, const Settings::ViewSettings &view,
              const Lookup::SiteBases &sites) const;

private:
    QWidget *m_window;
    QString m_programDir;
    std::function<QDateTime()> m_clock;
    Util::RegionalFormats m_formats;
    std::function<void(QWidget *)> m_place;
};

} // namespace DayView
