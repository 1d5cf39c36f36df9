#include "commands/viewermenu.h"

#include "viewer/findbar.h"
#include "viewer/loglistview.h"

#include <QAction>
#include <QMenu>

namespace Commands {

QAction *addMenuItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

QAction *addViewerItems(QMenu *menu, QWidget *window, Viewer::LogListView *list, Viewer::FindBar *findBar)
{
    QAction *copy = addMenuItem(menu, "Copy1", QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut); // the list handles Ctrl+C itself
    QObject::connect(copy, &QAction::triggered, list, &Viewer::LogListView::copySelectedLines);
    QAction *find = addMenuItem(menu, "Find1", QStringLiteral("Find\u2026"));
    find->setShortcut(QKeySequence::Find);
    window->addAction(find);
    QObject::connect(find, &QAction::triggered, findBar, &Viewer::FindBar::openBar);
    QAction *colours = addMenuItem(menu, "Colours1", QStringLiteral("Colours"));
    colours->setCheckable(true);
    colours->setChecked(list->coloursEnabled());
    QObject::connect(colours, &QAction::toggled, list, &Viewer::LogListView::setColoursEnabled);
    return colours;
}

} // namespace Commands
