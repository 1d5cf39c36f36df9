#include "forward/forwarder.h"

#include "forward/diskqueue.h"
#include "forward/peerlink.h"
#include "forward/wire/rfc5424.h"

#include <QTimer>
#include <atomic>
#include <csignal>
#include <deque>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Forward {

namespace {

// One send takes at most this much from the queue (counted as the queue
// counts), so what is in hand beyond the queue's bound stays small.
constexpr qsizetype TakeBytes = 256 * 1024;
// After the disk refused a write, it is tried again this much later.
constexpr auto DiskRetryInterval = std::chrono::seconds(1);

// What a datagram takes in memory, while it waits in the queue.
qsizetype cost(const ReceivedDatagram &datagram)
{
    return datagram.bytes.size() + Forwarder::BytesPerMessageBeyondText;
}

qsizetype cost(const Outgoing &outgoing)
{
    return outgoing.message.size() + Forwarder::BytesPerMessageBeyondText;
}

std::optional<PeerLink::Clock::time_point> earliest(std::optional<PeerLink::Clock::time_point> a,
                                                    std::optional<PeerLink::Clock::time_point> b)
{
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}

} // namespace

// The thread and the queue it shares with the UI thread. Everything behind
// m_mutex is shared; the rest belongs to the thread.
//
// The lines go out in order: first those in hand (taken for the current send),
// then those on disk, then those in memory. Lines in hand come from the disk,
// or from memory while nothing waits on disk; a move to the disk (a spill)
// writes those from memory in hand first and the queue in memory behind them,
// so the order holds wherever a line waits.
class Forwarder::Worker
{
public:
    struct Reports
    {
        std::function<void(const Status &)> status;
        std::function<void(quint64)> lost;
    };

    Worker(ForwardTarget target, ForwarderOptions options, Reports reports)
        : m_options(std::move(options)), m_reports(std::move(reports)),
          m_wakeDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
          m_link(
              std::move(target),
              LinkSettings{m_options.framing, m_options.caFile, m_options.stallLimit, m_options.ownEndpoints},
              m_wakeDescriptor, m_stopping),
          m_rfc5424(m_options.timeZone)
    {
        m_link.setNewsWhileWaiting([this] { spill(m_connected ? Spill::IfCrowded : Spill::All); });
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
    quint64 enqueue(const QList<ReceivedDatagram> &datagrams)
    {
        quint64 dropped = 0;
        bool queuedAny = false;
        bool wasEmpty = false;
        bool wasCrowded = false;
        bool isCrowded = false;
        {
            const std::lock_guard lock(m_mutex);
            wasEmpty = m_queue.empty();
            wasCrowded = isCrowdedLocked();
            for (const ReceivedDatagram &datagram : datagrams) {
                if (m_queuedBytes + cost(datagram) > m_options.queueBytes) {
                    ++dropped;
                    continue;
                }
                m_queue.push_back(datagram);
                m_queuedBytes += cost(datagram);
                queuedAny = true;
            }
            isCrowded = isCrowdedLocked();
        }
        // The thread takes the whole queue whenever it wakes, so only the first
        // message after it did needs to wake it again; and the queue's growing
        // crowded, so that a thread waiting for a slow receiver moves it to disk.
        if ((queuedAny && wasEmpty) || (isCrowded && !wasCrowded))
            wake();
        return dropped;
    }

private:
    enum class Spill
    {
        All,       // the receiver cannot be reached: every line to disk
        IfCrowded, // only when the queue in memory is half full
    };

    void wake() const
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeDescriptor, &one, sizeof one);
    }

    void run()
    {
        // A write to a connection the receiver has reset raises SIGPIPE in
        // the writing thread; OpenSSL writes without MSG_NOSIGNAL.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        pthread_setname_np(pthread_self(), "corvane-forward");

        openDiskQueue();
        auto retryAt = PeerLink::Clock::now();
        auto backOff = m_options.firstRetry;
        const auto scheduleRetry = [&](const QString &reason) {
            m_connected = false;
            setState(Status::State::Interrupted, reason);
            retryAt = PeerLink::Clock::now() + backOff;
            backOff = std::min(backOff * 2, m_options.longestRetry);
        };
        while (!m_stopping) {
            looksAfterDisk();
            if (!m_link.isOpen()) {
                spill(Spill::All);
                if (PeerLink::Clock::now() < retryAt) {
                    m_link.waitIdle(earliest(retryAt, diskDue()));
                    continue;
                }
                if (const auto failure = m_link.open()) {
                    // Whether a name leads to Corvane itself changes rarely.
                    if (failure->leadsToItself)
                        backOff = m_options.longestRetry;
                    scheduleRetry(failure->reason);
                    continue;
                }
                if (m_link.isOpen()) {
                    m_connected = true;
                    setState(Status::State::Connected, QString());
                }
                continue;
            }
            spill(Spill::IfCrowded);
            PeerLink::Wake wake = PeerLink::Wake::News;
            if (m_inHand.empty() && !takeFromDisk())
                wake = takeFromMemory() ? gather() : m_link.waitIdle(diskDue());
            if (wake == PeerLink::Wake::HungUp)
                scheduleRetry(QStringLiteral("Connection closed by the receiver"));
            if (m_inHand.empty() || !m_link.isOpen())
                continue;
            const PeerLink::SendResult result = m_link.send(m_inHand);
            confirmSent(result.sent);
            // Nothing waits for the disk any more: a problem it had no longer matters.
            if (m_disk && m_inHand.empty() && m_disk->isEmpty())
                setQueueProblem(QString());
            if (result.failure)
                scheduleRetry(*result.failure);
            else if (result.sent > 0)
                backOff = m_options.firstRetry;
        }
        finish();
    }

    void openDiskQueue()
    {
        if (m_options.queueDirectory.isEmpty() || m_options.diskQueueBytes <= 0)
            return;
        auto disk = std::make_unique<DiskQueue>(m_options.queueDirectory, m_options.diskQueueBytes);
        if (const auto problem = disk->open()) {
            setQueueProblem(*problem);
            return;
        }
        m_disk = std::move(disk);
        reportLost();
    }

    // At a clean stop every line still in memory goes to disk, and the
    // position is saved, so the next run sends each line once.
    void finish()
    {
        if (!m_disk)
            return;
        m_diskRetryAt = {};
        spill(Spill::All);
        for (const Outgoing &outgoing : m_inHand) {
            if (outgoing.onDisk && m_disk->wasDropped(*outgoing.onDisk))
                ++m_lostInHand;
        }
        m_disk->flush();
    }

    void looksAfterDisk()
    {
        if (!m_disk)
            return;
        if (const auto problem = m_disk->upkeep())
            setQueueProblem(*problem);
    }

    std::optional<PeerLink::Clock::time_point> diskDue() const
    {
        return m_disk ? m_disk->upkeepDue() : std::nullopt;
    }

    QByteArray format(const ReceivedDatagram &datagram)
    {
        if (m_options.format == Format::Raw)
            return datagram.bytes;
        return m_rfc5424.build(datagram.bytes, datagram.senderAddress, datagram.receivedMsecs);
    }

    bool takeFromDisk()
    {
        if (!m_disk || !m_disk->hasUnread())
            return false;
        for (DiskQueue::Record &record : m_disk->read(TakeBytes)) {
            m_inHand.push_back(Outgoing{std::move(record.message), record.end});
            m_inHandBytes += cost(m_inHand.back());
        }
        reportLost();
        return !m_inHand.empty();
    }

    // Moves datagrams from the queue into hand, up to TakeBytes in hand; false
    // when the queue was empty. Only while nothing waits on disk.
    bool takeFromMemory()
    {
        std::vector<ReceivedDatagram> taken = takeQueued(TakeBytes - m_inHandBytes);
        for (const ReceivedDatagram &datagram : taken) {
            m_inHand.push_back(Outgoing{format(datagram), std::nullopt});
            m_inHandBytes += cost(m_inHand.back());
        }
        return !taken.empty();
    }

    // The oldest datagrams of the queue in memory, about `bytes` of them.
    std::vector<ReceivedDatagram> takeQueued(qsizetype bytes)
    {
        std::vector<ReceivedDatagram> taken;
        const std::lock_guard lock(m_mutex);
        qsizetype takenBytes = 0;
        while (!m_queue.empty() && takenBytes < bytes) {
            takenBytes += cost(m_queue.front());
            taken.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        m_queuedBytes -= takenBytes;
        return taken;
    }

    // Puts datagrams that could not be written to disk back at the front.
    void putBack(std::vector<ReceivedDatagram> &datagrams)
    {
        const std::lock_guard lock(m_mutex);
        for (auto it = datagrams.rbegin(); it != datagrams.rend(); ++it) {
            m_queuedBytes += cost(*it);
            m_queue.push_front(std::move(*it));
        }
    }

    // Half of what the queue in memory may take: from here on the thread
    // moves it to disk, before it is full.
    bool isCrowdedLocked() const { return m_queuedBytes > m_options.queueBytes / 2; }

    bool isCrowded()
    {
        const std::lock_guard lock(m_mutex);
        return isCrowdedLocked();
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
            takeFromMemory();
        }
        return wake;
    }

    void confirmSent(size_t sent)
    {
        std::optional<DiskQueue::Mark> lastOnDisk;
        for (size_t i = 0; i < sent; ++i) {
            if (m_inHand.front().onDisk)
                lastOnDisk = m_inHand.front().onDisk;
            m_inHandBytes -= cost(m_inHand.front());
            m_inHand.pop_front();
        }
        if (lastOnDisk)
            m_disk->confirm(*lastOnDisk);
    }

    // Moves lines from memory to the queue on disk, those in hand from memory
    // first. Lines the disk refuses stay in memory, and the disk is tried
    // again a second later.
    void spill(Spill spill)
    {
        if (!m_disk || PeerLink::Clock::now() < m_diskRetryAt)
            return;
        if (spill == Spill::IfCrowded && !isCrowded())
            return;
        if (!m_inHand.empty() && !m_inHand.front().onDisk) {
            std::vector<QByteArray> messages;
            for (const Outgoing &outgoing : m_inHand)
                messages.push_back(outgoing.message);
            std::vector<DiskQueue::Mark> marks;
            if (!diskTook(m_disk->append(messages, true, &marks)))
                return;
            for (size_t i = 0; i < marks.size(); ++i)
                m_inHand[i].onDisk = marks[i];
        }
        for (;;) {
            std::vector<ReceivedDatagram> taken =
                takeQueued(std::min<qint64>(TakeBytes, m_disk->batchBytes()));
            if (taken.empty())
                break;
            std::vector<QByteArray> messages;
            messages.reserve(taken.size());
            for (const ReceivedDatagram &datagram : taken)
                messages.push_back(format(datagram));
            if (!diskTook(m_disk->append(messages))) {
                putBack(taken);
                break;
            }
        }
        reportLost();
    }

    bool diskTook(const std::optional<QString> &problem)
    {
        if (problem) {
            m_diskRetryAt = PeerLink::Clock::now() + DiskRetryInterval;
            setQueueProblem(*problem);
            return false;
        }
        setQueueProblem(QString());
        return true;
    }

    void reportLost()
    {
        const quint64 lost = m_disk->takeLost() + std::exchange(m_lostInHand, 0);
        if (lost > 0)
            m_reports.lost(lost);
    }

    void setState(Status::State state, const QString &problem)
    {
        m_status.state = state;
        m_status.problem = problem;
        m_reports.status(m_status);
    }

    void setQueueProblem(const QString &problem)
    {
        if (problem == m_status.queueProblem)
            return;
        m_status.queueProblem = problem;
        m_reports.status(m_status);
    }

    ForwarderOptions m_options;
    Reports m_reports;
    int m_wakeDescriptor;
    std::atomic<bool> m_stopping = false;
    PeerLink m_link;
    Rfc5424Builder m_rfc5424;
    std::unique_ptr<DiskQueue> m_disk;
    PeerLink::Clock::time_point m_diskRetryAt;
    bool m_connected = false;
    Status m_status;
    quint64 m_lostInHand = 0;

    std::mutex m_mutex;
    std::deque<ReceivedDatagram> m_queue;
    qsizetype m_queuedBytes = 0;

    // Taken for sending and not yet sent whole; sent again after a reconnect.
    std::deque<Outgoing> m_inHand;
    qsizetype m_inHandBytes = 0;
    std::thread m_thread;
};

Forwarder::Forwarder(ForwardTarget target, ForwarderOptions options, QObject *parent)
    : QObject(parent), m_target(target)
{
    // The thread's reports reach this object on its own thread; a report still
    // queued when the object is gone is dropped by Qt.
    Worker::Reports reports;
    reports.status = [this](const Status &status) {
        QMetaObject::invokeMethod(
            this, [this, status] { applyStatus(status); }, Qt::QueuedConnection);
    };
    reports.lost = [this](quint64 lost) {
        QMetaObject::invokeMethod(
            this, [this, lost] { countLost(lost); }, Qt::QueuedConnection);
    };
    m_worker = std::make_unique<Worker>(std::move(target), std::move(options), std::move(reports));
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

void Forwarder::forward(const QList<ReceivedDatagram> &datagrams)
{
    countLost(m_worker->enqueue(datagrams));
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

void Forwarder::countLost(quint64 lost)
{
    if (lost == 0)
        return;
    m_overflow += lost;
    if (m_overflowReportPending)
        return;
    m_overflowReportPending = true;
    QTimer::singleShot(0, this, [this] {
        m_overflowReportPending = false;
        Q_EMIT overflowed();
    });
}

} // namespace Forward
