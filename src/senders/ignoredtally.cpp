#include "senders/ignoredtally.h"

namespace Senders {

// A flood usually comes from one sender, which then stays at the front and is
// found at the first comparison.
void IgnoredTally::record(const QByteArray &sender)
{
    ++m_total;
    for (qsizetype i = 0; i < m_senders.size(); ++i) {
        if (m_senders[i].address == sender) {
            ++m_senders[i].count;
            if (i > 0)
                m_senders.move(i, 0);
            return;
        }
    }
    if (m_senders.size() == KeptSenders)
        m_senders.removeLast();
    m_senders.prepend(Sender{sender, 1});
}

void IgnoredTally::clear()
{
    m_total = 0;
    m_senders.clear();
}

QList<IgnoredTally::Sender> IgnoredTally::recentSenders(qsizetype count) const
{
    return m_senders.first(qMin(count, m_senders.size()));
}

} // namespace Senders
