#pragma once

#include "senders/addressrange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The list of senders whose datagrams are taken, as the user writes it in
// corvane.ini: addresses and ranges separated by commas, blanks around them
// allowed ("192.168.1.1, 192.168.1.0/24, fd00::/8"). An empty list takes
// every sender. Entries that are not an address or range, such as one that
// holds a NUL or another control character, are kept aside, so the caller can
// name them; they never widen the list.
namespace Senders {

class AllowedSenders
{
public:
    // Every sender allowed.
    AllowedSenders() = default;

    static AllowedSenders parse(const QString &list);
    // Exactly one sender.
    static AllowedSenders only(const IpAddress &address);

    // True when no entry was written (a list of malformed entries only allows nobody).
    bool allowsEveryone() const { return m_ranges.isEmpty() && m_malformed.isEmpty(); }
    bool allows(const IpAddress &address) const;
    // `sender` as the listener writes it; a sender that is not an address is
    // allowed only when everyone is.
    bool allows(QByteArrayView sender) const;

    // The entries that could not be read, as written (trimmed), each character
    // that does not show written as an escape ("127.0.0.1\x00junk").
    QStringList malformedEntries() const { return m_malformed; }
    // The well-formed entries as written, joined by ", ".
    QString text() const;

private:
    QList<AddressRange> m_ranges;
    QStringList m_entries;
    QStringList m_malformed;
};

} // namespace Senders
