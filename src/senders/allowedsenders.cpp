#include "senders/allowedsenders.h"

namespace Senders {

AllowedSenders AllowedSenders::parse(const QString &list)
{
    AllowedSenders senders;
    for (const QString &rawEntry : list.split(QLatin1Char(','))) {
        const QString entry = rawEntry.trimmed();
        // A trailing comma or a doubled one is a slip of the pen, not an entry.
        if (entry.isEmpty())
            continue;
        if (const auto range = parseAddressRange(entry.toLatin1())) {
            senders.m_ranges.append(*range);
            senders.m_entries.append(entry);
        } else {
            senders.m_malformed.append(entry);
        }
    }
    return senders;
}

AllowedSenders AllowedSenders::only(const IpAddress &address)
{
    AllowedSenders senders;
    senders.m_ranges.append(AddressRange{address, address.ipv4 ? 32 : 128});
    senders.m_entries.append(QString::fromLatin1(addressText(address)));
    return senders;
}

bool AllowedSenders::allows(const IpAddress &address) const
{
    if (allowsEveryone())
        return true;
    for (const AddressRange &range : m_ranges) {
        if (range.contains(address))
            return true;
    }
    return false;
}

bool AllowedSenders::allows(QByteArrayView sender) const
{
    if (allowsEveryone())
        return true;
    const auto address = parseIpAddress(sender);
    return address && allows(*address);
}

QString AllowedSenders::text() const
{
    return m_entries.join(QStringLiteral(", "));
}

} // namespace Senders
