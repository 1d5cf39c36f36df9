#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// How many datagrams were dropped because their sender is not allowed: in all,
// and per sender for the senders seen most recently. The per-sender part is
// bounded, so a flood from forged addresses cannot make it grow without end.
namespace Senders {

class IgnoredTally
{
public:
    struct Sender
    {
        QByteArray address; // as the listener writes it
        quint64 count = 0;
    };

    static constexpr qsizetype KeptSenders = 64;

    void record(const QByteArray &sender);
    void clear();

    quint64 total() const { return m_total; }
    // The senders most recently ignored first, at most `count` of them.
    QList<Sender> recentSenders(qsizetype count) const;

private:
    quint64 m_total = 0;
    QList<Sender> m_senders; // most recent first
};

} // namespace Senders
