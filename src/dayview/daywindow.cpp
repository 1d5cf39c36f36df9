#include "dayview/daywindow.h"

#include "commands/historymenu.h"
#include "commands/lookupsites.h"
#include "commands/viewermenu.h"
#include "settings/viewsettings.h"
#include "viewer/findbar.h"
#include "viewer/loglistview.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QVBoxLayout>

namespace DayView {

DayWindow::DayWindow(const QString &path, Viewer::LineStore lines, const Commands::LineCommands &commands,
                     const Settings::ViewSettings &view, const Lookup::SiteBases &sites, QWidget *parent)
    : QWidget(parent, Qt::Window), m_list(new Viewer::LogListView(this)),
      m_findBar(new Viewer::FindBar(m_list, this)), m_commands(commands.forList(m_list, this))
{
    setObjectName(QStringLiteral("DayWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_WindowPropagation); // the main window's font
    setWindowTitle(QStringLiteral("%1 (read-only)").arg(QFileInfo(path).fileName()));

    m_list->setObjectName(QStringLiteral("DayList"));
    m_list->setColoursEnabled(view.colours);
    m_list->setCompact(view.compactView);
    m_list->logModel()->adoptLines(std::move(lines));
    m_list->setHorizontalExtent(1500);
    m_findBar->setToggles(view.findRegularExpression, view.findMatchCase, view.findHideMatching);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_findBar);

    createPopupMenu(sites);
    if (const Commands::HistoryActions *history = m_commands.historyActions())
        Commands::addHistoryItems(m_popupMenu, this, m_list, *history, QFileInfo(path).completeBaseName());
    connect(m_list, &Viewer::LogListView::popupRequested, m_popupMenu,
            [this](const QPoint &at) { m_popupMenu->popup(at); });
    auto *closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    resize(900, 500);
}

// Esc reaches the window when the widget with the focus leaves it alone: the
// list does, the find bar's field closes the bar instead.
void DayWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The main window's line commands, in the same order and under the same names.
void DayWindow::createPopupMenu(const Lookup::SiteBases &sites)
{
    m_popupMenu = new QMenu(this);
    m_popupMenu->setObjectName(QStringLiteral("DayPopupMenu"));
    QAction *portInfo = Commands::addMenuItem(m_popupMenu, "PortInfo1", QStringLiteral("Port Info"));
    Commands::addWindowKey(this, portInfo, Commands::portInfoKey());
    connect(portInfo, &QAction::triggered, this, [this] { m_commands.portInfo(); });
    connect(Commands::addMenuItem(m_popupMenu, "Whois1", QStringLiteral("Whois (Online)")),
            &QAction::triggered, this, [this] { m_commands.openSourcePage(Lookup::SourceSite::Whois); });
    QAction *advancedInfo =
        Commands::addMenuItem(m_popupMenu, "AdvancedInfo1", QStringLiteral("Advanced Info"));
    Commands::addWindowKey(this, advancedInfo, Commands::advancedInfoKey());
    connect(advancedInfo, &QAction::triggered, this, [this] { m_commands.advancedInfo(); });
    m_popupMenu->addSeparator();

    QMenu *portSites = m_popupMenu->addMenu(QStringLiteral("Advanced Port Info (Online)"));
    portSites->setObjectName(QStringLiteral("AdvancedPortInfoOnline1Menu"));
    for (const auto &[name, site] : Commands::portSiteItems())
        connect(Commands::addMenuItem(portSites, name, Lookup::portSiteCaption(site, sites)),
                &QAction::triggered, this, [this, site = site] { m_commands.openPortPage(site); });
    connect(Commands::addMenuItem(portSites, "Callall1", QStringLiteral("Call all")), &QAction::triggered,
            this, [this] { m_commands.openAllPortPages(); });
    connect(Commands::addMenuItem(m_popupMenu, "I1", QStringLiteral("IP Infos from project honey pot")),
            &QAction::triggered, this, [this] { m_commands.openSourcePage(Lookup::SourceSite::IpInfo); });

    m_popupMenu->addSeparator();
    Commands::addViewerItems(m_popupMenu, this, m_list, m_findBar);
    Commands::addCompactViewItem(m_popupMenu, m_list);
}

} // namespace DayView
