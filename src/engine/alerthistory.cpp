#include "engine/alerthistory.h"

namespace Engine {

AlertHistory::AlertHistory(std::function<QDateTime()> clock, qsizetype capacity, QObject *parent)
    : QObject(parent), m_clock(std::move(clock)), m_capacity(qMax<qsizetype>(1, capacity))
{}

void AlertHistory::add(const Alert &alert)
{
    if (alert.growing) {
        const auto scan = m_scans.constFind(alert.source);
        if (scan != m_scans.cend()) {
            const qsizetype index = *scan - m_firstSerial;
            Alert &held = m_entries[index].alert;
            // Growth reported late (over the feed, say) never shrinks the count.
            if (alert.ports > held.ports) {
                held.ports = alert.ports;
                held.text = alert.text;
                if (!alert.location.isEmpty())
                    held.location = alert.location;
                Q_EMIT entryChanged(index);
            }
            return;
        }
    } else {
        ++m_total;
    }
    append(alert);
}

void AlertHistory::append(const Alert &alert)
{
    if (m_entries.size() >= m_capacity) {
        Q_EMIT oldestAboutToBeDropped();
        const Alert &oldest = m_entries.constFirst().alert;
        if (oldest.kind == Alert::Kind::PortScan && m_scans.value(oldest.source, -1) == m_firstSerial)
            m_scans.remove(oldest.source);
        m_entries.removeFirst();
        ++m_firstSerial;
        Q_EMIT oldestDropped();
    }
    Q_EMIT entryAboutToBeAdded();
    AlertEntry entry{m_clock(), alert};
    entry.alert.growing = false;
    m_entries.append(std::move(entry));
    if (alert.kind == Alert::Kind::PortScan)
        m_scans.insert(alert.source, m_firstSerial + m_entries.size() - 1);
    Q_EMIT entryAdded();
}

} // namespace Engine
