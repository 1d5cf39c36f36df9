#include "forward/forwardprobe.h"

#include <atomic>
#include <csignal>
#include <deque>
#include <functional>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace Forward {

// The thread and the link it owns. Stopping sets the flag and writes the
// eventfd, which ends every wait of the link at once.
class ForwardProbe::Worker
{
public:
    // `report` is called on the probe's thread with the outcome, unless the
    // worker is stopped first.
    Worker(const ForwardTarget &target, const LinkSettings &settings, QByteArray line,
           std::function<void(const QString &)> report)
        : m_wakeDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
          m_link(target, settings, m_wakeDescriptor, m_stopping)
    {
        m_thread = std::thread([this, line = std::move(line), report = std::move(report)] {
            const QString failure = run(line);
            m_done = true;
            if (!m_stopping)
                report(failure);
        });
    }

    ~Worker()
    {
        m_stopping = true;
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeDescriptor, &one, sizeof one);
        m_thread.join();
        m_link.close();
        ::close(m_wakeDescriptor);
    }

    bool isDone() const { return m_done; }

private:
    QString run(const QByteArray &line)
    {
        // OpenSSL writes to a connection the receiver has reset without MSG_NOSIGNAL.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        pthread_setname_np(pthread_self(), "corvane-probe");

        if (const auto failure = m_link.open())
            return failure->reason;
        if (m_stopping)
            return {};
        const std::deque<Outgoing> messages{Outgoing{line, std::nullopt}};
        const PeerLink::SendResult result = m_link.send(messages);
        if (result.failure)
            return *result.failure;
        return result.sent == messages.size() ? QString() : QStringLiteral("The line could not be sent");
    }

    std::atomic<bool> m_stopping = false;
    std::atomic<bool> m_done = false;
    int m_wakeDescriptor;
    PeerLink m_link;
    std::thread m_thread;
};

ForwardProbe::ForwardProbe(QObject *parent) : QObject(parent) {}

ForwardProbe::~ForwardProbe() = default;

// The probe outlives its worker's thread (the worker joins it), so the thread
// may post to it; an answer posted just before the probe was stopped is told
// apart by its number and dropped.
void ForwardProbe::start(const ForwardTarget &target, const LinkSettings &settings, const QByteArray &line)
{
    stop();
    const quint64 number = m_generation;
    m_worker = std::make_unique<Worker>(target, settings, line, [this, number](const QString &failure) {
        QMetaObject::invokeMethod(
            this,
            [this, number, failure] {
                if (number == m_generation)
                    Q_EMIT finished(failure);
            },
            Qt::QueuedConnection);
    });
}

void ForwardProbe::stop()
{
    m_worker.reset();
    ++m_generation;
}

bool ForwardProbe::isRunning() const
{
    return m_worker && !m_worker->isDone();
}

} // namespace Forward
