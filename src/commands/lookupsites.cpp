#include "commands/lookupsites.h"

#include <QAction>
#include <QMenu>
#include <array>
#include <utility>

namespace Commands {

const std::array<PortSiteItem, 4> &portSiteItems()
{
    using Lookup::PortSite;
    static constexpr std::array<PortSiteItem, 4> items{{
        {"ProtoPortSite1", PortSite::ProtoPort},
        {"PortQuerySite1", PortSite::PortQuery},
        {"PortReportSite1", PortSite::PortReport},
        {"PortGuideSite1", PortSite::PortGuide},
    }};
    return items;
}

void captionPortSiteItems(QMenu *menu, const Lookup::SiteBases &bases)
{
    for (const auto &[name, site] : portSiteItems()) {
        if (auto *item = menu->findChild<QAction *>(QLatin1String(name)))
            item->setText(Lookup::portSiteCaption(site, bases));
    }
}

} // namespace Commands
