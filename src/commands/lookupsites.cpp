#include "commands/lookupsites.h"

#include "settings/inisettings.h"

#include <QAction>
#include <QMenu>
#include <array>
#include <utility>

namespace Commands {

Lookup::SiteBases lookupSitesFrom(const Settings::IniSettings &settings)
{
    using Lookup::SiteBases;
    namespace Keys = Settings::Keys;
    const std::array<std::pair<const Settings::Key &, QByteArray SiteBases::*>, 6> keys{{
        {Keys::WhoisSite, &SiteBases::whois},
        {Keys::IpInfoSite, &SiteBases::ipInfo},
        {Keys::ProtoPortSite, &SiteBases::protoPort},
        {Keys::PortQuerySite, &SiteBases::portQuery},
        {Keys::PortReportSite, &SiteBases::portReport},
        {Keys::PortGuideSite, &SiteBases::portGuide},
    }};
    SiteBases bases;
    for (const auto &[key, member] : keys) {
        const QString text = settings.text(key);
        if (text.isEmpty())
            continue;
        if (const auto base = Lookup::siteBaseFromText(text))
            bases.*member = *base;
    }
    return bases;
}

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
