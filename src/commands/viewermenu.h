#pragma once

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

// "Copy" (Ctrl+C), "Find…" (Ctrl+F anywhere in `window`) and the "Colours"
// tick, under the names Copy1, Find1 and Colours1; returns the tick.
QAction *addViewerItems(QMenu *menu, QWidget *window, Viewer::LogListView *list, Viewer::FindBar *findBar);

} // namespace Commands
