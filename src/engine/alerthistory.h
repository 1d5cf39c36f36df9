#pragma once

#include "engine/alerts.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

// The alerts of this run, the newest kept: what the window's alert history
// shows, and what the run without a window keeps the same way. A port scan
// that goes on after its alert updates its entry, which keeps its place and
// its time; the entry's port count and text grow with the scan.
namespace Engine {

struct AlertEntry
{
    QDateTime time; // when the alert was raised
    Alert alert;
};

class AlertHistory : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype defaultCapacity = 1000;

    explicit AlertHistory(std::function<QDateTime()> clock, qsizetype capacity = defaultCapacity,
                          QObject *parent = nullptr);

    // A new alert becomes the newest entry, and the oldest goes when the
    // history is full. A growing scan updates the entry of its scan, or
    // becomes an entry of its own when that has gone.
    void add(const Alert &alert);

    // Oldest first.
    qsizetype size() const { return m_entries.size(); }
    const AlertEntry &at(qsizetype index) const { return m_entries.at(index); }
    // Alerts since the start, the dropped ones too; growth adds none.
    qint64 total() const { return m_total; }

Q_SIGNALS:
    // Around a change, for a model over the history: a full history drops
    // entry 0 before it appends the new one.
    void oldestAboutToBeDropped();
    void oldestDropped();
    void entryAboutToBeAdded();
    void entryAdded();
    void entryChanged(qsizetype index);

private:
    void append(const Alert &alert);

    std::function<QDateTime()> m_clock;
    qsizetype m_capacity;
    QList<AlertEntry> m_entries;
    // The serial of entry 0; each new entry takes the next one.
    qint64 m_firstSerial = 0;
    // The serial of each scanning source's newest entry.
    QHash<QByteArray, qint64> m_scans;
    qint64 m_total = 0;
};

} // namespace Engine
