#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace Viewer {
class FindBar;
class LogListView;
} // namespace Viewer

// Menu items every log list's pop-up menu shares.
namespace Commands {

// An item with its object name, for the handlers and the tests.
QAction *addMenuItem(QMenu *menu, const char *name, const QString &caption);

// The line commands' keys, the same in every window with a log list:
// Ctrl+I for "Port Info", Ctrl+Shift+I for "Advanced Info".
QKeySequence portInfoKey();
QKeySequence advancedInfoKey();

// Gives `item` its `key`, shown in the menu and working anywhere in `window`.
void addWindowKey(QWidget *window, QAction *item, const QKeySequence &key);

// "Copy" (Ctrl+C), "Find…" (Ctrl+F anywhere in `window`) and the "Colours"
// tick, under the names Copy1, Find1 and Colours1; returns the tick.
QAction *addViewerItems(QMenu *menu, QWidget *window, Viewer::LogListView *list, Viewer::FindBar *findBar);

// The "Compact view" tick, CompactView1: the list shows each line message
// first. Returns the tick.
QAction *addCompactViewItem(QMenu *menu, Viewer::LogListView *list);

} // namespace Commands
