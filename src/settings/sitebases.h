#pragma once

#include "lookup/weblookups.h"

// The online look-ups' base addresses as corvane.ini sets them: WhoisSite,
// IpInfoSite, ProtoPortSite, PortQuerySite, PortReportSite and PortGuideSite
// in [General]. A value that is not a usable base address leaves the
// service at its default, so a typo never sends a look-up somewhere odd.
namespace Settings {

class IniSettings;

Lookup::SiteBases siteBasesFrom(const IniSettings &settings);

} // namespace Settings
