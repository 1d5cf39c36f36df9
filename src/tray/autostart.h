#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;

// "Start with the desktop": an autostart entry in ~/.config/autostart (the
// freedesktop.org autostart directory, $XDG_CONFIG_HOME/autostart) that the
// desktop runs at log-in, starting this copy of Corvane in the tray.
namespace Tray {

// $XDG_CONFIG_HOME/autostart/corvane.desktop, ~/.config/autostart/corvane.desktop
// when that variable is not an absolute path.
QString autostartEntryPath();

// The command line as an Exec value of a desktop entry: every argument that
// holds a reserved character is quoted, and the value is escaped as a string.
QByteArray desktopExecValue(const QStringList &command);

// The entry's text: starts `command` (the executable, with --dir when one was
// given) with --minimized added.
QByteArray autostartEntry(const QStringList &command);

// Writes or removes the entry. Throws Util::Error when that fails.
void setAutostartEntry(const QString &path, const QStringList &command, bool present);

// Adds the checkable item "Start with the desktop" (StartWithDesktop1) to
// `menu`, after a separator. It is ticked while the entry exists (checked
// again whenever the menu opens) and ticking writes or removes the entry.
QAction *addStartWithDesktopItem(QMenu *menu, const QStringList &command);

} // namespace Tray
