#include "senders/allowedsenders.h"

#include <algorithm>

namespace Senders {

namespace {

bool showsWhole(const QString &entry)
{
    return std::all_of(entry.cbegin(), entry.cend(), [](QChar c) { return c.isPrint(); });
}

// The entry with each character that does not show (a NUL, a tab, an escape
// character, a zero-width space) written as an escape, so that an error box
// names what was really written.
QString visible(const QString &entry)
{
    QString text;
    for (const QChar c : entry) {
        if (c.isPrint())
            text.append(c);
        else if (c.unicode() <= 0xff)
            text.append(QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')));
        else
            text.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
    }
    return text;
}

} // namespace

AllowedSenders AllowedSenders::parse(const QString &list)
{
    AllowedSenders senders;
    for (const QString &rawEntry : list.split(QLatin1Char(','))) {
        const QString entry = rawEntry.trimmed();
        // A trailing comma or a doubled one is a slip of the pen, not an entry.
        if (entry.isEmpty())
            continue;
        const auto range = showsWhole(entry) ? parseAddressRange(entry.toLatin1()) : std::nullopt;
        if (range) {
            senders.m_ranges.append(*range);
            senders.m_entries.append(entry);
        } else {
            senders.m_malformed.append(visible(entry));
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
