#include "commands/linemenu.h"

#include "commands/errorbox.h"
#include "commands/linecommands.h"
#include "commands/lookupsites.h"
#include "commands/viewermenu.h"

#include <QAction>
#include <QMenu>

namespace Commands {

void addLineCommandItems(QMenu *menu, const LineCommands &commands, const Lookup::SiteBases &sites,
                         QAction *afterPortInfo)
{
    const auto item = [](QMenu *parent, const char *name, const QString &caption, auto handler) {
        // A failing command ends in the error box before it unwinds through Qt's frames.
        QObject::connect(addMenuItem(parent, name, caption), &QAction::triggered, parent,
                         [handler] { guarded(handler); });
    };
    item(menu, "PortInfo1", QStringLiteral("Port Info"), [&commands] { commands.portInfo(); });
    if (afterPortInfo)
        menu->addAction(afterPortInfo);
    item(menu, "Whois1", QStringLiteral("Whois (Online)"),
         [&commands] { commands.openSourcePage(Lookup::SourceSite::Whois); });
    item(menu, "AdvancedInfo1", QStringLiteral("Advanced Info"), [&commands] { commands.advancedInfo(); });
    menu->addSeparator()->setObjectName(QStringLiteral("N3"));

    QMenu *portSites = menu->addMenu(QStringLiteral("Advanced Port Info (Online)"));
    portSites->setObjectName(QStringLiteral("AdvancedPortInfoOnline1Menu"));
    portSites->menuAction()->setObjectName(QStringLiteral("AdvancedPortInfoOnline1"));
    for (const auto &[name, site] : portSiteItems())
        item(portSites, name, Lookup::portSiteCaption(site, sites),
             [&commands, site = site] { commands.openPortPage(site); });
    item(portSites, "Callall1", QStringLiteral("Call all"), [&commands] { commands.openAllPortPages(); });

    item(menu, "I1", QStringLiteral("IP Infos from project honey pot"),
         [&commands] { commands.openSourcePage(Lookup::SourceSite::IpInfo); });
}

} // namespace Commands
