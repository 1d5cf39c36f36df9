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

QKeySequence portInfoKey()
{
    return QKeySequence(Qt::CTRL | Qt::Key_I);
}

QKeySequence advancedInfoKey()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I);
}

void addWindowKey(QWidget *window, QAction *item, const QKeySequence &key)
{
    item->setShortcut(key);
    window->addAction(item);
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

QAction *addCompactViewItem(QMenu *menu, Viewer::LogListView *list)
{
    QAction *compact = addMenuItem(menu, "CompactView1", QStringLiteral("Compact view"));
    compact->setCheckable(true);
    compact->setChecked(list->isCompact());
    QObject::connect(compact, &QAction::toggled, list, &Viewer::LogListView::setCompact);
    return compact;
}

} // namespace Commands
