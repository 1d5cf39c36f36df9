/*
 * A self-pipe turns SIGTERM, SIGINT and SIGHUP into Qt signals. The handler writes the signal
 * number as one byte into a socket pair, and a QSocketNotifier on the reading end calls
 * readSignals() on the owner's thread, which sorts the bytes into a reload or a termination. The
 * pipe lives in a file-scope array shared by every object, which is why only one may exist at a
 * time. The destructor puts the default handlers back before it closes the pipe.
 */
#include "engine/system/terminationsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Engine {

namespace {

int signalPipe[2] = {-1, -1};

// Only what is safe in a signal handler: the signal's number goes down the pipe.
void onSignal(int signalNumber)
{
    // write() may change errno, and the interrupted code must find its own value again.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void installHandler(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(HangUp hangUp, QObject *parent) : QObject(parent), m_hangUp(hangUp)
{
    // If the socket pair cannot be made, no handler is installed and the three signals keep their
    // default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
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

void TerminationSignals::readSignals()
{
    char numbers[16];
    const ssize_t count = ::read(signalPipe[0], numbers, sizeof numbers);
    bool reload = false;
    bool terminate = false;
    for (ssize_t i = 0; i < count; ++i) {
        if (numbers[i] == SIGHUP && m_hangUp == HangUp::Reloads)
            reload = true;
        else
            terminate = true;
    }
    // A terminating signal read in the same batch wins over a reload: SIGHUP followed by SIGTERM
    // emits only terminationAsked().
    if (reload && !terminate)
        Q_EMIT reloadAsked();
    if (terminate) {
        m_requested = true;
        Q_EMIT terminationAsked();
    }
}

} // namespace Engine
