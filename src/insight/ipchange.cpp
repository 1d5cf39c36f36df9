#include "insight/ipchange.h"

#include <utility>

namespace Insight {

std::optional<IpChange> PublicIpWatch::observe(const QByteArray &myIP)
{
    if (myIP.isEmpty() || myIP == "0.0.0.0" || myIP == m_lastKnown)
        return std::nullopt;
    const QByteArray previous = std::exchange(m_lastKnown, myIP);
    // The first real address is only stored.
    if (previous.isEmpty())
        return std::nullopt;
    return IpChange{previous, myIP};
}

QByteArray ipChangeBalloonText(const IpChange &change)
{
    return "Public IP changed: " + change.oldIP + " \xe2\x86\x92 " + change.newIP;
}

} // namespace Insight
