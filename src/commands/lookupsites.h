#pragma once

#include "lookup/weblookups.h"

#include <array>

class QMenu;

namespace Settings {
class IniSettings;
}

// The online look-ups' base addresses as corvane.ini sets them: WhoisSite,
// IpInfoSite, ProtoPortSite, PortQuerySite, PortReportSite and PortGuideSite
// in [General]. A value that is not a usable base address leaves the
// service at its default, so a typo never sends a look-up somewhere odd.
namespace Commands {

Lookup::SiteBases lookupSitesFrom(const Settings::IniSettings &settings);

// The port services' menu items: object name and service.
struct PortSiteItem
{
    const char *name;
    Lookup::PortSite site;
};
const std::array<PortSiteItem, 4> &portSiteItems();

// Captions the port services' items (ProtoPortSite1 ... PortGuideSite1 among
// the menu's descendants) with their services' host names.
void captionPortSiteItems(QMenu *menu, const Lookup::SiteBases &bases);

} // namespace Commands
