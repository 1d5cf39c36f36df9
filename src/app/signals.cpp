#include "app/signals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace App {

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void installHandler(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    installHandler(SIGTERM);
    installHandler(SIGINT);
    installHandler(SIGHUP);
}

TerminationSignals::~TerminationSignals()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    if (signalPipe[0] >= 0) {
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

void TerminationSignals::setMainWindow(QWidget *window)
{
    m_mainWindow = window;
    if (m_requested)
        QTimer::singleShot(0, this, &TerminationSignals::closeOrderly);
}

void TerminationSignals::readSignal()
{
    char bytes[16];
    [[maybe_unused]] const ssize_t count = ::read(signalPipe[0], bytes, sizeof bytes);
    m_requested = true;
    Q_EMIT terminationRequested();
    closeOrderly();
}

// A modal box is closed first; its nested event loop must return before the
// window closes, so the close is tried again from the loop that runs next.
void TerminationSignals::closeOrderly()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return; // a run without widgets has no window to close
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(0, this, &TerminationSignals::closeOrderly);
        return;
    }
    if (m_mainWindow)
        m_mainWindow->close();
}

} // namespace App
