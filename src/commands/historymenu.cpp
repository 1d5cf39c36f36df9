#include "commands/historymenu.h"

#include "commands/viewermenu.h"
#include "viewer/loglistview.h"

#include <QAction>
#include <QMenu>

namespace Commands {

void addHistoryItems(QMenu *menu, QWidget *window, Viewer::LogListView *list, const HistoryActions &actions,
                     const QString &exportName)
{
    QAction *search = addMenuItem(menu, "SearchDays1", QStringLiteral("Search every day\u2026"));
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    window->addAction(search);
    QObject::connect(search, &QAction::triggered, window,
                     [searchDays = actions.searchDays] { searchDays(); });
    QAction *exportItem = addMenuItem(menu, "Export1", QStringLiteral("Export\u2026"));
    QObject::connect(exportItem, &QAction::triggered, window,
                     [window, list, exportName, exportLines = actions.exportLines] {
                         exportLines(window, shownLines(list), exportName);
                     });
}

QList<QByteArray> shownLines(const Viewer::LogListView *list)
{
    QList<QByteArray> lines;
    const int count = list->shownCount();
    lines.reserve(count);
    for (int row = 0; row < count; ++row)
        lines.append(list->lineAt(row));
    return lines;
}

} // namespace Commands
