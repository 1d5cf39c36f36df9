#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// What the status strip says about reception: "Listening on UDP 514, IPv4 and
// IPv6" (with the rate while lines arrive), or "Not receiving: " and the
// reason. The rate is counted over each second and shown once a second.
namespace Engine {

class ReceivingNotice : public QObject
{
    Q_OBJECT

public:
    explicit ReceivingNotice(QObject *parent = nullptr);

    void setListening(quint16 port, bool withIpv6);
    void setNotReceiving(const QString &reason);
    // Not receiving yet, with a notice of its own ("Port 514 held by rsyslogd — trying again").
    void setWaiting(const QString &notice);
    void linesArrived(qsizetype count);

    QString text() const;

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    void tick();

    QString m_state;
    bool m_listening = false;
    qint64 m_linesThisSecond = 0;
    qint64 m_rate = 0;
    QTimer m_second;
};

} // namespace Engine
