#pragma once

// Small helpers shared by the window tests: a free UDP port, a loopback
// syslog sender, and answering the modal boxes that handlers open.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

class QWidget;

namespace TestSupport {

// A UDP port that is free on both the IPv4 and the IPv6 wildcard address right now.
quint16 freeUdpPort();

// Sends one datagram to 127.0.0.1:port (or [::1]:port).
void sendDatagram(quint16 port, const QByteArray &bytes, bool ipv6 = false);

// Runs `answer` on the next modal widget that opens within `timeoutMs`, from
// inside its nested event loop. Returns at once; check with seen().
class ModalAnswer
{
public:
    explicit ModalAnswer(std::function<void(QWidget *)> answer, int timeoutMs = 5000);
    ~ModalAnswer();

    bool seen() const { return *m_seen; }
    QString text() const { return *m_text; }

private:
    std::shared_ptr<bool> m_seen;
    std::shared_ptr<QString> m_text;
    std::shared_ptr<bool> m_cancelled;
};

// The text of a QMessageBox or of a box with a text property, else the dialog's title.
QString modalText(QWidget *modal);

// Answers a box: OK or Yes (accept), No or Cancel (reject); a plain dialog is accepted or rejected.
void acceptModal(QWidget *modal);
void rejectModal(QWidget *modal);

} // namespace TestSupport
