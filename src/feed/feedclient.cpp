/*
 * Runs the client end of the feed protocol. tryConnect() opens the socket or arms the retry timer,
 * and readAvailable() reads into m_incoming, at most TurnBytes per turn. handleMessages() then
 * splits off the complete lines and decodes them, and handle() routes each message, gathering
 * consecutive lines into a batch that is delivered before any other message. m_generation grows
 * with every closeSocket(), so loops that emit signals notice when a receiver stopped the client.
 * lose() closes the socket, schedules a retry, and reports a detach only if a hello had been
 * accepted.
 */
#include "feed/feedclient.h"

#include "common/regularfile.h"
#include "feed/localsocket.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Feed {

namespace {

// The room added to m_incoming for each recv call.
constexpr qsizetype ReadBytes = 64 * 1024;
// One turn of the event loop reads at most this much, so a long back-fill
// leaves the window responsive.
constexpr qsizetype TurnBytes = 4 * ReadBytes;

} // namespace

FeedClient::FeedClient(QString path, std::chrono::milliseconds retryInterval, QObject *parent)
    : QObject(parent), m_path(std::move(path))
{
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(retryInterval);
    connect(&m_retryTimer, &QTimer::timeout, this, &FeedClient::tryConnect);
}

FeedClient::~FeedClient()
{
    closeSocket();
}

void FeedClient::start()
{
    // With a socket already open, start() does nothing.
    if (m_socket < 0)
        tryConnect();
}

void FeedClient::stop()
{
    // Stopping the timer first keeps a pending retry from connecting again after stop().
    m_retryTimer.stop();
    closeSocket();
    m_attached = false;
}

void FeedClient::tryConnect()
{
    // A negative result means no feed answered; the retry timer tries again after the interval.
    m_socket = connectTo(m_path);
    if (m_socket < 0) {
        m_retryTimer.start();
        return;
    }
    m_notifier = new QSocketNotifier(qintptr(m_socket), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FeedClient::readAvailable);
}

void FeedClient::readAvailable()
{
    for (qsizetype total = 0; total < TurnBytes;) {
        const qsizetype filled = m_incoming.size();
        // The buffer grows by ReadBytes so that recv writes straight into it, and is then cut back
        // to what arrived.
        m_incoming.resize(filled + ReadBytes);
        const ssize_t count = ::recv(m_socket, m_incoming.data() + filled, ReadBytes, MSG_DONTWAIT);
        // errno is taken right after recv, before any other call can change it.
        const int error = errno;
        m_incoming.truncate(filled + std::max<ssize_t>(count, 0));
        if (count > 0) {
            total += count;
            continue;
        }
        if (count < 0 && error == EINTR)
            continue;
        if (count < 0 && (error == EAGAIN || error == EWOULDBLOCK))
            break;
        // Count 0 is an orderly close by the server. Messages already buffered are handled first,
        // and lose() runs only if handling them did not close the connection already.
        const QString reason = count == 0 ? QStringLiteral("The feed ended.") : Util::systemErrorText(error);
        if (handleMessages())
            lose(reason);
        return;
    }
    // The turn ends on EAGAIN or once TurnBytes is reached; unread data makes the read notifier
    // fire again on a later turn.
    handleMessages();
}

// Every whole message read so far; false when the connection was closed meanwhile.
bool FeedClient::handleMessages()
{
    // A changed generation after handle() means a receiver closed the connection and m_incoming
    // was cleared, so the loop must stop touching it.
    const quint64 generation = m_generation;
    qsizetype start = 0;
    for (qsizetype end; (end = m_incoming.indexOf('\n', start)) >= 0; start = end + 1) {
        auto message = decodeMessage(QByteArrayView(m_incoming).sliced(start, end - start));
        // The hello comes first, and once.
        if (!message || m_attached == std::holds_alternative<Hello>(*message)) {
            lose(QStringLiteral("The feed sent something outside its protocol."));
            return false;
        }
        handle(std::move(*message));
        if (generation != m_generation)
            return false;
    }
    // Handled messages are removed in one step; only an unfinished tail remains.
    m_incoming.remove(0, start);
    // The remaining tail has no line feed yet, and past MessageLimit bytes it could keep growing,
    // so the connection is dropped.
    if (m_incoming.size() > MessageLimit) {
        lose(QStringLiteral("The feed sent a message longer than %1 bytes.").arg(MessageLimit));
        return false;
    }
    // The lines gathered during this read are delivered at the end, so one signal carries many
    // lines.
    return deliverLines();
}

// Lines are gathered into batches; any other message hands on the lines
// before it first. A receiver may stop the client at any signal.
void FeedClient::handle(Message message)
{
    if (auto *line = std::get_if<Line>(&message)) {
        handleLine(std::move(*line));
        return;
    }
    // Pending lines go out first, so a receiver sees them before the status, alert or skip that
    // followed them.
    if (!deliverLines())
        return;
    if (const auto *hello = std::get_if<Hello>(&message)) {
        attach(*hello);
    } else if (const auto *status = std::get_if<Status>(&message)) {
        Q_EMIT statusReceived(*status);
    } else if (const auto *alert = std::get_if<Alert>(&message)) {
        Q_EMIT alertReceived(*alert);
    } else if (const auto *skipped = std::get_if<Skipped>(&message)) {
        // Skipped lines move the expected sequence forward, so the next line's seq continues from
        // there.
        m_nextSeq += skipped->count;
        Q_EMIT linesSkipped(skipped->count);
    } else if (const auto *dayChange = std::get_if<DayChange>(&message)) {
        m_day = dayChange->day;
        Q_EMIT dayChanged(dayChange->day);
    }
}

// The resumption after a reconnection: which back-filled lines are new here.
void FeedClient::attach(const Hello &hello)
{
    // A hello only arrives while unattached, so lose() here emits no detached().
    if (hello.version != ProtocolVersion) {
        lose(QStringLiteral("The feed speaks version %1 of the protocol, not %2.")
                 .arg(hello.version)
                 .arg(ProtocolVersion));
        return;
    }
    qint64 missed = 0;
    // m_run is empty until the first hello, so a first attach always takes the last branch.
    const bool sameRun = !m_run.isEmpty() && hello.run == m_run;
    const bool sameDay = !m_run.isEmpty() && hello.day.isValid() && hello.day == m_day;
    if (sameRun) {
        m_deliverFrom = m_nextSeq;
        missed = std::max<qint64>(0, hello.first - m_nextSeq);
    } else if (sameDay) {
        // A new run: the lines it read from the day's file came from the run before.
        m_deliverFrom = hello.seeded + 1;
        missed = std::max<qint64>(0, hello.first - m_deliverFrom);
    } else {
        // An unknown run on another day: every back-filled line is new here, and missed stays 0.
        m_deliverFrom = 0;
    }
    // The next expected seq is the first back-filled line, or the first line not yet delivered if
    // that comes later.
    m_nextSeq = std::max(hello.first, m_deliverFrom);
    m_run = hello.run;
    m_day = hello.day;
    m_attached = true;
    Q_EMIT attached(hello, missed);
}

void FeedClient::handleLine(Line line)
{
    // Back-filled lines already delivered over an earlier connection are passed over.
    if (line.seq < m_deliverFrom)
        return;
    // A gap in the sequence closes the current batch, so each linesReceived batch stays
    // consecutive. If a receiver closes the connection during that delivery, this line is dropped.
    if (!m_batch.isEmpty() && line.seq != m_batchFirstSeq + m_batch.size() && !deliverLines())
        return;
    if (m_batch.isEmpty())
        m_batchFirstSeq = line.seq;
    m_batch.append(std::move(line.text));
    m_nextSeq = line.seq + 1;
}

// Hands on the lines read so far; false when a receiver closed the connection.
bool FeedClient::deliverLines()
{
    if (m_batch.isEmpty())
        return true;
    const quint64 generation = m_generation;
    // The batch is moved out before the emit, so a receiver that stops the client, and thereby
    // clears m_batch, leaves the delivered list alone.
    const QList<QByteArray> lines = std::exchange(m_batch, {});
    Q_EMIT linesReceived(lines, m_batchFirstSeq);
    return generation == m_generation;
}

void FeedClient::lose(const QString &reason)
{
    // Taken before closeSocket() resets the state.
    const bool wasAttached = m_attached;
    closeSocket();
    m_attached = false;
    // The retry starts even when the failure came before attaching, such as a version mismatch.
    m_retryTimer.start();
    if (wasAttached)
        Q_EMIT detached(reason);
}

void FeedClient::closeSocket()
{
    // The generation is bumped even when no socket is open, so every emitting loop further up the
    // stack sees the change.
    ++m_generation;
    m_batch.clear();
    m_incoming.clear();
    if (m_socket < 0)
        return;
    // Possibly called from the notifier's own signal.
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
    ::close(m_socket);
    m_socket = -1;
}

std::optional<Hello> probeFeed(const QString &path, std::chrono::milliseconds timeout)
{
    const int socket = connectTo(path);
    if (socket < 0)
        return std::nullopt;
    // One deadline covers the whole wait, so the repeated polls together last at most `timeout`.
    const QDeadlineTimer deadline(timeout);
    QByteArray received;
    std::optional<Hello> hello;
    while (!hello && received.size() < FeedClient::MessageLimit) {
        pollfd readable{socket, POLLIN, 0};
        if (::poll(&readable, 1, int(deadline.remainingTime())) <= 0)
            break;
        char buffer[4096];
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        // End of stream or a real error ends the probe; EINTR and EAGAIN go back to poll with the
        // time that remains.
        if (count <= 0 && !(count < 0 && (errno == EINTR || errno == EAGAIN)))
            break;
        received.append(buffer, std::max<ssize_t>(count, 0));
        // Only the first line counts: a hello there is returned, and anything else means no feed.
        if (const qsizetype end = received.indexOf('\n'); end >= 0) {
            const auto message = decodeMessage(QByteArrayView(received).first(end));
            if (message && std::holds_alternative<Hello>(*message))
                hello = std::get<Hello>(*message);
            break;
        }
    }
    ::close(socket);
    return hello;
}

} // namespace Feed
