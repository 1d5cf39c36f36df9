/*
 * Gives the window tests a UDP port that is free on both IPv4 and IPv6, a loopback datagram
 * sender, and ModalAnswer. ModalAnswer polls for a modal widget and hands it to a callback such as
 * acceptModal or rejectModal. It keeps its results in shared state that its timer also holds, so
 * the object may be destroyed before any modal appears.
 */
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

namespace {

// Binds a datagram socket on the family's wildcard address, where port 0 lets the kernel choose.
// Returns the descriptor, or -1 with the socket already closed.
int boundSocket(int family, quint16 port)
{
    const int fd = ::socket(family, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    int result = -1;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        result = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    } else {
        // Without V6ONLY, the IPv6 socket would also claim the IPv4 port and clash with the IPv4
        // socket still bound to it.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        result = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Only tests whether an IPv6 socket can be created.
bool systemHasIpv6()
{
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

quint16 localPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    // The address is read as sockaddr_in, and here this is called only with the IPv4 socket.
    return ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
}

} // namespace

// Both probe sockets are closed before returning, so the port is known free only at this moment. A
// port whose IPv6 twin is taken is dropped and retried, unless the system has no IPv6.
quint16 freeUdpPort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int v4 = boundSocket(AF_INET, 0);
        if (v4 < 0)
            continue;
        const quint16 port = localPort(v4);
        const int v6 = boundSocket(AF_INET6, port);
        ::close(v4);
        if (v6 >= 0)
            ::close(v6);
        if (v6 >= 0 || !systemHasIpv6())
            return port;
    }
    // Fifty attempts without a port free on both families end in this exception.
    throw std::runtime_error("no free UDP port");
}

void sendDatagram(quint16 port, const QByteArray &bytes, bool ipv6)
{
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&address),
                 sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&address),
                 sizeof address);
    }
    ::close(fd);
}

// Polls every 10 ms from a timer owned by qApp, so it keeps firing inside the nested event loop
// that a modal's exec() runs.
ModalAnswer::ModalAnswer(std::function<void(QWidget *)> answer, int timeoutMs)
    : m_seen(std::make_shared<bool>(false)), m_text(std::make_shared<QString>()),
      m_cancelled(std::make_shared<bool>(false))
{
    auto *timer = new QTimer(qApp);
    const QDeadlineTimer deadline(timeoutMs);
    // The lambda holds copies of the shared pointers, so it stays valid after this object is gone.
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, deadline, answer, seen = m_seen, text = m_text, cancelled = m_cancelled] {
                         // When cancelled or past the deadline, the timer deletes itself and
                         // nothing is answered.
                         if (*cancelled || deadline.hasExpired()) {
                             timer->deleteLater();
                             return;
                         }
                         QWidget *modal = QApplication::activeModalWidget();
                         if (!modal || !modal->isVisible())
                             return;
                         // The timer stops before answer runs, so only the first visible modal is
                         // answered. seen and text are set before the box can close.
                         timer->stop();
                         timer->deleteLater();
                         *seen = true;
                         *text = modalText(modal);
                         answer(modal);
                     });
    timer->start(10);
}

// Only marks the answer cancelled; the timer removes itself on its next tick.
ModalAnswer::~ModalAnswer()
{
    *m_cancelled = true;
}

QString modalText(QWidget *modal)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        return box->text();
    // A widget with a valid text property gives that text; any other widget gives its window
    // title.
    if (const QVariant text = modal->property("text"); text.isValid())
        return text.toString();
    return modal->windowTitle();
}

void acceptModal(QWidget *modal)
{
    // Prefers Ok, then Yes. A message box with neither falls through to QDialog::accept, since a
    // QMessageBox is a QDialog.
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        QAbstractButton *button = box->button(QMessageBox::Ok);
        if (!button)
            button = box->button(QMessageBox::Yes);
        if (button) {
            button->click();
            return;
        }
    }
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->accept();
}

void rejectModal(QWidget *modal)
{
    // Clicks No when the box has it; otherwise the widget is closed through QDialog::reject.
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        if (QAbstractButton *button = box->button(QMessageBox::No)) {
            button->click();
            return;
        }
    }
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
}

} // namespace TestSupport
