#pragma once

#include "commands/linecommands.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

class QMenu;

namespace Settings {
struct ViewSettings;
}

namespace Viewer {
class FindBar;
class LogListView;
} // namespace Viewer

// A day from "logfiles" in a window of its own, read-only: the same list,
// find bar (Ctrl+F, F3) and colours as the main window, and the commands that
// read a line (Advanced Info, Port Info, the look-ups, Copy) in its pop-up
// menu, under the same object names as in the main window's. Nothing here
// writes to the file; the window goes when it is closed.
namespace DayView {

class DayWindow : public QWidget
{
    Q_OBJECT

public:
    // `commands` gives the programme directory, the name cache and the
    // look-up sites; the window binds a copy of them to its own list.
    DayWindow(const QString &path, const QList<QByteArray> &lines, const Commands::LineCommands &commands,
              const Settings::ViewSettings &view, const Lookup::SiteBases &sites, QWidget *parent);

private:
    void createPopupMenu(const Lookup::SiteBases &sites);

    Viewer::LogListView *m_list;
    Viewer::FindBar *m_findBar;
    QMenu *m_popupMenu = nullptr;
    Commands::LineCommands m_commands;
};

} // namespace DayView
