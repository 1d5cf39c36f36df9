/*
 * Builds the look-up base addresses from the settings, starting from a default SiteBases. Each of
 * six keys is read, and when its text parses as a base address it overwrites the matching member.
 * An empty or unparsable key keeps that member's default.
 */
#include "settings/sitebases.h"

#include "settings/inisettings.h"

#include <array>
#include <utility>

namespace Settings {

Lookup::SiteBases siteBasesFrom(const IniSettings &settings)
{
    using Lookup::SiteBases;
    // Each key is paired with a pointer to the member it sets, so one loop serves all six.
    const std::array<std::pair<const Key &, QByteArray SiteBases::*>, 6> keys{{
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

} // namespace Settings
