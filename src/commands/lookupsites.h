#pragma once

#include "lookup/weblookups.h"

#include <array>

class QMenu;

// The menu items of the port look-ups, captioned with the host names of the
// services they open.
namespace Commands {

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
