#pragma once

#include <QByteArray>
#include <optional>

// Noticing that the public address moved from one address to another, for a
// balloon and the user's ipchange.cmd (a dynamic-DNS update, say). The first
// address after start is no change, and neither is going offline ("0.0.0.0")
// or coming back with the same address; coming back with another one is.
namespace Insight {

struct IpChange
{
    QByteArray oldIP;
    QByteArray newIP;

    bool operator==(const IpChange &) const = default;
};

class PublicIpWatch
{
public:
    // The current public IP as the check reports it ("0.0.0.0": none known);
    // the change it makes, if any.
    std::optional<IpChange> observe(const QByteArray &myIP);

private:
    QByteArray m_lastKnown;
};

// "Public IP changed: <old> → <new>", UTF-8.
QByteArray ipChangeBalloonText(const IpChange &change);

} // namespace Insight
