#include "forward/forwarder.h"

#include "forward/peerlink.h"

#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace Forward {

namespace {

// One send takes at most this much from the queue (counted as the queue
// counts), so what is in hand beyond the queue's bound stays small.
constexpr qsizetype TakeBytes = 256 * 1024;

// What a message takes in memory, while it waits in the queue or in hand.
qsizetype cost(const QByteArray &message)
{
    return message.size() + Forwarder::BytesPerMessageBeyondText;
}

} // namespace

// The thread and the queue it shares with the UI thread. Everything behind
// m_mutex is shared; the rest belongs to the thread.
class Forwarder::Worker
{
public:
    using StatusReport = std::function<void(const Status &)>;

    Worker(ForwardTarget target, ForwarderOptions options, StatusReport report)
        : m_options(options), m_report(std::move(report)),
          m_wakeDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
          m_link(std::move(target), options.ownEndpoints, m_wakeDescriptor, m_stopping, options.stallLimit)
    {
        m_thread = std::thread([this] { run(); });
    }

    ~Worker()
    {
        m_stopping = true;
        wake();
        m_thread.join();
        ::close(m_wakeDescriptor);
    }

    // Returns how many did not fit.
    quint64 enqueue(const QList<QByteArray> &messages)
    {
        quint64 dropped = 0;
        bool queuedAny = false;
        bool wasEmpty = false;
        {
            const std::lock_guard lock(m_mutex);
            wasEmpty = m_queue.empty();
            for (const QByteArray &message : messages) {
                if (m_queuedBytes + cost(message) > m_options.queueBytes) {
                    ++dropped;
                    continue;
                }
                m_queue.push_back(message);
                m_queuedBytes += cost(message);
                queuedAny = true;
            }
        }
        // The thread takes the whole queue whenever it wakes, so only the first
        // message after it did needs to wake it again.
        if (queuedAny && wasEmpty)
            wake();
        return dropped;
    }

private:
    void wake() const
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeDescriptor, &one, sizeof one);
    }

    void run()
    {
        auto retryAt = PeerLink::Clock::now();
        auto backOff = m_options.firstRetry;
        const auto scheduleRetry = [&](const QString &reason) {
            m_report(Status{Status::State::Interrupted, reason});
            retryAt = PeerLink::Clock::now() + backOff;
            backOff = std::min(backOff * 2, m_options.longestRetry);
        };
        while (!m_stopping) {
            if (!m_link.isOpen()) {
                if (PeerLink::Clock::now() < retryAt) {
                    m_link.waitIdle(retryAt);
                    continue;
                }
                if (const auto failure = m_link.open()) {
                    // Whether a name leads to Corvane itself changes rarely.
                    if (failure->leadsToItself)
                        backOff = m_options.longestRetry;
                    scheduleRetry(failure->reason);
                    continue;
                }
                if (m_link.isOpen())
                    m_report(Status{Status::State::Connected, QString()});
                continue;
            }
            PeerLink::Wake wake = PeerLink::Wake::News;
            if (m_inHand.empty())
                wake = take() ? gather() : m_link.waitIdle(std::nullopt);
            if (wake == PeerLink::Wake::HungUp)
                scheduleRetry(QStringLiteral("Connection closed by the receiver"));
            if (m_inHand.empty() || !m_link.isOpen())
                continue;
            const PeerLink::SendResult result = m_link.send(m_inHand);
            for (size_t i = 0; i < result.sent; ++i) {
                m_inHandBytes -= cost(m_inHand.front());
                m_inHand.pop_front();
            }
            if (result.failure)
                scheduleRetry(*result.failure);
            else if (result.sent > 0)
                backOff = m_options.firstRetry;
        }
    }

    // Moves messages from the queue into hand, up to TakeBytes in hand; false
    // when the queue was empty.
    bool take()
    {
        const std::lock_guard lock(m_mutex);
        const bool any = !m_queue.empty();
        qsizetype taken = 0;
        while (!m_queue.empty() && m_inHandBytes + taken < TakeBytes) {
            taken += cost(m_queue.front());
            m_inHand.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        m_queuedBytes -= taken;
        m_inHandBytes += taken;
        return any;
    }

    // A flood reaches the queue in many small hand-overs. Waiting a moment
    // for more sends them in one write, which costs both ends far less than a
    // write per line; a single line waits no longer than the gathering time.
    PeerLink::Wake gather()
    {
        const auto until = PeerLink::Clock::now() + m_options.gatherTime;
        PeerLink::Wake wake = PeerLink::Wake::News;
        while (m_inHandBytes < TakeBytes && wake == PeerLink::Wake::News) {
            wake = m_link.waitIdle(until);
            take();
        }
        return wake;
    }

    ForwarderOptions m_options;
    StatusReport m_report;
    int m_wakeDescriptor;
    std::atomic<bool> m_stopping = false;
    PeerLink m_link;

    std::mutex m_mutex;
    std::deque<QByteArray> m_queue;
    qsizetype m_queuedBytes = 0;

    // Taken from the queue and not yet sent whole; sent again after a reconnect.
    std::deque<QByteArray> m_inHand;
    qsizetype m_inHandBytes = 0;
    std::thread m_thread;
};

Forwarder::Forwarder(ForwardTarget target, ForwarderOptions options, QObject *parent)
    : QObject(parent), m_target(target)
{
    // The thread's reports reach this object on its own thread; a report still
    // queued when the object is gone is dropped by Qt.
    m_worker = std::make_unique<Worker>(std::move(target), options, [this](const Status &status) {
        QMetaObject::invokeMethod(
            this, [this, status] { applyStatus(status); }, Qt::QueuedConnection);
    });
}

// The thread goes first, while this object can still take its reports.
Forwarder::~Forwarder()
{
    m_worker.reset();
}

const ForwardTarget &Forwarder::target() const
{
    return m_target;
}

void Forwarder::forward(const QList<QByteArray> &messages)
{
    const quint64 dropped = m_worker->enqueue(messages);
    if (dropped == 0)
        return;
    m_overflow += dropped;
    if (m_overflowReportPending)
        return;
    m_overflowReportPending = true;
    QTimer::singleShot(0, this, [this] {
        m_overflowReportPending = false;
        Q_EMIT overflowed();
    });
}

quint64 Forwarder::overflowCount() const
{
    return m_overflow;
}

Forwarder::Status Forwarder::status() const
{
    return m_status;
}

void Forwarder::applyStatus(const Status &status)
{
    m_status = status;
    Q_EMIT statusChanged();
}

} // namespace Forward
