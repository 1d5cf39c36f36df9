#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace Viewer {
class LogListView;
}

// What a log list's pop-up menu offers beyond its lines: searching every day
// ("Search every day…", SearchDays1, Ctrl+Shift+F) and writing the lines the
// list shows to a file ("Export…", Export1). The main window provides both; a
// day's window offers the same items under the same names.
namespace Commands {

struct HistoryActions
{
    // Opens the search of every day.
    std::function<void()> searchDays;
    // Asks where to write `lines` and writes them, over `window`; `name`
    // suggests the file's name.
    std::function<void(QWidget *window, const QList<QByteArray> &lines, const QString &name)> exportLines;
};

// Adds the two items to `menu`; the shortcut works anywhere in `window`.
// Export1 hands over the lines `list` shows (after the find bar's filter).
void addHistoryItems(QMenu *menu, QWidget *window, Viewer::LogListView *list, const HistoryActions &actions,
                     const QString &exportName);

// The lines `list` shows, in order.
QList<QByteArray> shownLines(const Viewer::LogListView *list);

} // namespace Commands
