/*
 * Keeps the reception line for the status strip. A one-second timer, running only while listening,
 * turns the count gathered by linesArrived into a per-second rate, and textChanged is emitted only
 * when that rate changes.
 */
#include "engine/receivingnotice.h"

#include <QLocale>

namespace Engine {

ReceivingNotice::ReceivingNotice(QObject *parent) : QObject(parent)
{
    m_second.setInterval(1000);
    connect(&m_second, &QTimer::timeout, this, &ReceivingNotice::tick);
}

void ReceivingNotice::setListening(quint16 port, bool withIpv6)
{
    m_listening = true;
    m_state = QStringLiteral("Listening on UDP %1, %2")
                  .arg(port)
                  .arg(withIpv6 ? QStringLiteral("IPv4 and IPv6") : QStringLiteral("IPv4"));
    // The counters are reset, so a rate from before a restart never shows.
    m_linesThisSecond = 0;
    m_rate = 0;
    m_second.start();
    Q_EMIT textChanged(text());
}

void ReceivingNotice::setNotReceiving(const QString &reason)
{
    setWaiting(QStringLiteral("Not receiving: %1").arg(reason));
}

void ReceivingNotice::setWaiting(const QString &notice)
{
    m_listening = false;
    m_state = notice;
    m_second.stop();
    m_rate = 0;
    Q_EMIT textChanged(text());
}

void ReceivingNotice::linesArrived(qsizetype count)
{
    m_linesThisSecond += count;
}

QString ReceivingNotice::text() const
{
    // A rate of zero shows the bare state, without "0 lines/s".
    if (!m_listening || m_rate == 0)
        return m_state;
    // The English locale groups digits, so a rate of 1234 reads "1,234 lines/s".
    return QStringLiteral("%1, %2 lines/s").arg(m_state, QLocale(QLocale::English).toString(m_rate));
}

void ReceivingNotice::tick()
{
    // The count is read and zeroed in one step, so the next second counts from zero.
    const qint64 rate = std::exchange(m_linesThisSecond, 0);
    if (rate == m_rate)
        return;
    m_rate = rate;
    Q_EMIT textChanged(text());
}

} // namespace Engine
