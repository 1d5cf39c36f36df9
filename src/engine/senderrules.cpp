/*
 * Reads AllowedSenders and the forwarding keys from the settings and puts a sender gate and an
 * optional forwarder in front of the listener. The gate callback installed in the constructor
 * filters each batch, hands the admitted datagrams to the forwarder when one exists, and returns
 * them for the rest of reception. apply rebuilds the gate's list every time, but rebuilds the
 * forwarder only when the wanted forwarding differs from m_forwarding or there is no forwarder.
 * Problems are gathered as paragraphs rather than thrown. changed relays the gate's and
 * forwarder's signals so that the notice texts can be read again.
 */
#include "engine/senderrules.h"

#include "common/error.h"
#include "forward/forwarder.h"
#include "senders/sendergate.h"
#include "settings/inisettings.h"
#include "syslog/listening/listener.h"

#include <QDir>
#include <QFileInfo>

namespace Engine {

namespace {

// At most this many recently ignored senders are listed in the details.
constexpr qsizetype SendersInDetails = 5;

// {"a", "b"} becomes "a" and "b", each in double quotes, joined by ", ".
QString quoted(const QStringList &entries)
{
    QStringList quotedEntries;
    for (const QString &entry : entries)
        quotedEntries.append(QLatin1Char('"') + entry + QLatin1Char('"'));
    return quotedEntries.join(QStringLiteral(", "));
}

// 1 gives "1 datagram"; 0 and 12 give "0 datagrams" and "12 datagrams".
QString counted(quint64 count, const char *singular, const char *plural)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? singular : plural);
}

// The setting's text, or its default when the file leaves it empty.
QString textOrDefault(const Settings::IniSettings &settings, const Settings::Key &key)
{
    // A value of only whitespace counts as empty.
    const QString text = settings.text(key).trimmed();
    return text.isEmpty() ? key.defaultValue.toString() : text;
}

} // namespace

bool SenderRules::Forwarding::operator==(const Forwarding &other) const
{
    // Targets are compared by their text form; the CA file's modification time is compared as
    // well.
    return target.text() == other.target.text() && framing == other.framing && format == other.format &&
           caFile == other.caFile && caFileModified == other.caFileModified &&
           diskQueueBytes == other.diskQueueBytes;
}

SenderRules::SenderRules(Syslog::SyslogListener *listener, Settings::IniSettings &settings,
                         QList<Forward::ListeningEndpoint> own, QString programDir, Clock clock,
                         QObject *parent)
    : QObject(parent), m_settings(settings), m_own(std::move(own)), m_programDir(std::move(programDir)),
      m_clock(std::move(clock)), m_gate(new Senders::SenderGate(this))
{
    // The listener calls this gate on each batch; the returned batch is what reception goes on
    // with, whether or not it was also forwarded.
    listener->setGate([this](const Syslog::DatagramBatch &batch) {
        Syslog::DatagramBatch admitted = m_gate->admit(batch);
        // Empty batches are never handed to the forwarder.
        if (m_forwarder && !admitted.empty())
            forward(admitted);
        return admitted;
    });
    // A change in the ignored count is reported as changed, so the notices get refreshed.
    connect(m_gate, &Senders::SenderGate::ignoredChanged, this, &SenderRules::changed);
}

SenderRules::~SenderRules() = default;

QStringList SenderRules::apply()
{
    QStringList problems;
    applyAllowedSenders(problems);
    applyForwarding(problems);
    // changed is emitted even when nothing changed, so observers always refresh after apply.
    Q_EMIT changed();
    return problems;
}

void SenderRules::setOwnEndpoints(const QList<Forward::ListeningEndpoint> &own)
{
    // An unchanged endpoint list keeps the running forwarder.
    if (own == m_own)
        return;
    m_own = own;
    // Until the next apply, forwarder() returns null and nothing is forwarded.
    delete m_forwarder;
    m_forwarder = nullptr;
}

void SenderRules::applyAllowedSenders(QStringList &problems)
{
    // The well-formed entries still take effect below, even when some entries are malformed.
    const auto allowed = Senders::AllowedSenders::parse(m_settings.text(Settings::Keys::AllowedSenders));
    const QStringList malformed = allowed.malformedEntries();
    if (!malformed.isEmpty()) {
        // If no well-formed entry remains, the paragraph says that nothing is taken; otherwise it
        // lists what is still taken.
        const QString consequence =
            allowed.text().isEmpty()
                ? QStringLiteral("No datagram is taken until the list is corrected.")
                : QStringLiteral("Datagrams are taken only from ") + allowed.text() + QLatin1Char('.');
        problems.append(QStringLiteral("AllowedSenders in %1: %2 %3 not an address or address range (such as "
                                       "192.168.1.1, 192.168.1.0/24 or fd00::/8). %4")
                            .arg(m_settings.path(), quoted(malformed),
                                 malformed.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                                 consequence));
    }
    m_gate->setAllowedSenders(allowed);
}

// A datagram's receive time is the moment the batch is handed over: the
// receiving thread hands over at once, well within the second RFC 5424 needs.
void SenderRules::forward(const Syslog::DatagramBatch &admitted)
{
    // One timestamp serves the whole batch.
    const qint64 receivedMsecs = m_clock().toMSecsSinceEpoch();
    QList<Forward::ReceivedDatagram> datagrams;
    datagrams.reserve(qsizetype(admitted.size()));
    for (const Syslog::Datagram &datagram : admitted)
        datagrams.append({datagram.bytes, datagram.senderAddress, receivedMsecs});
    m_forwarder->forward(datagrams);
}

void SenderRules::applyForwarding(QStringList &problems)
{
    const std::optional<Forwarding> wanted = readForwarding(problems);
    // The early return needs both an existing forwarder and equal keys, so after setOwnEndpoints
    // has dropped the forwarder, a new one is built even when the keys are unchanged.
    if (m_forwarder && wanted && *wanted == m_forwarding)
        return;
    // The old forwarder leaves what still waits in its queue on disk, for the new one to send first.
    delete m_forwarder;
    m_forwarder = nullptr;
    // Without wanted forwarding, m_forwarding keeps its old value, but nothing reads it while
    // m_forwarder is null.
    if (!wanted)
        return;
    m_forwarding = *wanted;
    Forward::ForwarderOptions options;
    options.framing = wanted->framing;
    options.format = wanted->format;
    options.caFile = wanted->caFile;
    // The disk queue lives in the "forward-queue" directory under the program directory, so each
    // new forwarder finds what the previous one left there.
    options.queueDirectory = QDir(m_programDir).filePath(QStringLiteral("forward-queue"));
    options.diskQueueBytes = wanted->diskQueueBytes;
    options.ownEndpoints = m_own;
    m_forwarder = new Forward::Forwarder(wanted->target, options, this);
    // Changes in the forwarder's state and in its overflow reach observers through changed.
    connect(m_forwarder, &Forward::Forwarder::statusChanged, this, &SenderRules::changed);
    connect(m_forwarder, &Forward::Forwarder::overflowed, this, &SenderRules::changed);
}

// Every forwarding key is read and each bad one named, also while ForwardTo
// is empty, so a mistake shows before it matters.
std::optional<SenderRules::Forwarding> SenderRules::readForwarding(QStringList &problems) const
{
    using namespace Settings;
    const QString path = m_settings.path();
    const QString nothingForwarded = QStringLiteral(" Nothing is forwarded.");
    bool usable = true;
    Forwarding wanted;
    // Builds "<key> in <path>: <problem><consequence>"; each consequence starts with a space.
    const auto named = [&](const Key &key, const QString &problem, const QString &consequence) {
        problems.append(key.name + QStringLiteral(" in ") + path + QStringLiteral(": ") + problem +
                        consequence);
    };

    // Each key is parsed in its own try, so every bad key is reported in one pass; usable records
    // whether any key ruled forwarding out.
    try {
        wanted.framing = Forward::parseForwardFraming(textOrDefault(m_settings, Keys::ForwardFraming));
    } catch (const Util::Error &error) {
        named(Keys::ForwardFraming, error.message(), nothingForwarded);
        usable = false;
    }
    try {
        wanted.format = Forward::parseForwardFormat(textOrDefault(m_settings, Keys::ForwardFormat));
    } catch (const Util::Error &error) {
        named(Keys::ForwardFormat, error.message(), nothingForwarded);
        usable = false;
    }
    const QString caFile = m_settings.text(Keys::ForwardCa).trimmed();
    try {
        // A relative ForwardCa is resolved against the program directory, while an absolute one is
        // kept as it is. The file's time is read from the checked path, and an empty key gives a
        // null time, so two empty settings compare equal.
        wanted.caFile =
            caFile.isEmpty() ? QString() : Forward::checkedForwardCa(QDir(m_programDir).filePath(caFile));
        wanted.caFileModified = caFile.isEmpty() ? QDateTime() : QFileInfo(wanted.caFile).lastModified();
    } catch (const Util::Error &error) {
        named(Keys::ForwardCa, error.message(), nothingForwarded);
        usable = false;
    }
    try {
        wanted.diskQueueBytes =
            Forward::parseForwardQueueMiB(textOrDefault(m_settings, Keys::ForwardQueueMiB));
    } catch (const Util::Error &error) {
        // A bad queue size does not stop forwarding: the default bound is used, and the paragraph
        // names it.
        const QString fallback = Keys::ForwardQueueMiB.defaultValue.toString();
        named(Keys::ForwardQueueMiB, error.message(),
              QStringLiteral(" The queue on disk takes up to %1 MiB.").arg(fallback));
        wanted.diskQueueBytes = Forward::parseForwardQueueMiB(fallback);
    }

    const QString text = m_settings.text(Keys::ForwardTo).trimmed();
    // An empty ForwardTo turns forwarding off without a problem of its own; the keys above have
    // still been checked and reported.
    if (text.isEmpty())
        return std::nullopt;
    const auto target = Forward::parseForwardTarget(text);
    if (!target) {
        named(Keys::ForwardTo,
              QStringLiteral("\"%1\" is not a forwarding address (udp://host:port, tcp://host:port or "
                             "tls://host:port).")
                  .arg(text),
              nothingForwarded);
        return std::nullopt;
    }
    // The loop message is used as it stands, without "Nothing is forwarded." appended.
    if (const auto loop = Forward::selfForwardProblem(*target, m_own)) {
        problems.append(QStringLiteral("ForwardTo in %1: %2").arg(path, *loop));
        return std::nullopt;
    }
    // This is checked last, so a bad or looping target is still reported alongside bad framing,
    // format or CA.
    if (!usable)
        return std::nullopt;
    wanted.target = *target;
    return wanted;
}

void SenderRules::acceptOnlySenderOf(const QByteArray &logLine)
{
    // Only the senders of recent lines can be found here.
    const auto sender = m_gate->senderOfLine(logLine);
    if (!sender)
        throw Util::Error(QStringLiteral("The sender of this line is no longer known; only the senders of "
                                         "recent lines are kept."));
    const auto allowed = Senders::AllowedSenders::only(*sender);
    // The settings are written before the gate changes, so a reload of the settings keeps the same
    // list.
    m_settings.setValue(Settings::Keys::AllowedSenders, allowed.text());
    m_gate->setAllowedSenders(allowed);
    // The count so far was against the old list.
    m_gate->clearIgnored();
}

void SenderRules::acceptEveryone()
{
    // The empty setting and the default list both stand for taking from every sender.
    m_settings.setValue(Settings::Keys::AllowedSenders, QString());
    m_gate->setAllowedSenders({});
    m_gate->clearIgnored();
}

const Senders::AllowedSenders &SenderRules::allowedSenders() const
{
    return m_gate->allowedSenders();
}

quint64 SenderRules::ignoredCount() const
{
    return m_gate->ignored().total();
}

QString SenderRules::noticeText() const
{
    QStringList parts;
    // A zero count adds nothing.
    if (const quint64 ignored = ignoredCount())
        parts.append(counted(ignored, "datagram", "datagrams") +
                     QStringLiteral(" from other senders ignored"));
    if (m_forwarder) {
        // Lost lines take precedence over an interruption: with 340 lost and the link down, only
        // "340 lines not forwarded" shows. With nothing to report, the result is empty.
        if (const quint64 overflow = m_forwarder->overflowCount())
            parts.append(counted(overflow, "line", "lines") + QStringLiteral(" not forwarded"));
        else if (m_forwarder->status().state == Forward::Forwarder::Status::State::Interrupted)
            parts.append(QStringLiteral("forwarding interrupted"));
    }
    return parts.join(QStringLiteral(", "));
}

QString SenderRules::noticeDetails() const
{
    QStringList lines;
    const Senders::AllowedSenders &allowed = allowedSenders();
    // When every sender is allowed, no sender lines appear at all.
    if (!allowed.allowsEveryone()) {
        // A list that allows nobody reads "no sender".
        lines.append(QStringLiteral("Datagrams are taken only from ") +
                     (allowed.text().isEmpty() ? QStringLiteral("no sender") : allowed.text()) +
                     QLatin1Char('.'));
        const auto recent = m_gate->ignored().recentSenders(SendersInDetails);
        if (!recent.isEmpty())
            lines.append(QStringLiteral("Last ignored senders:"));
        for (const auto &sender : recent)
            lines.append(QStringLiteral("    ") + QString::fromLatin1(sender.address) + QStringLiteral(": ") +
                         counted(sender.count, "datagram", "datagrams"));
    }
    if (m_forwarder) {
        lines.append(forwardingState() + QLatin1Char('.'));
        if (const quint64 overflow = m_forwarder->overflowCount())
            lines.append(
                counted(overflow, "line", "lines") +
                QStringLiteral(" were not forwarded: the forwarding queue was full, or its file damaged."));
    }
    return lines.join(QLatin1Char('\n'));
}

QString SenderRules::forwardingState() const
{
    // Without a forwarder, the result is empty.
    if (!m_forwarder)
        return {};
    const Forward::Forwarder::Status status = m_forwarder->status();
    QString state = QStringLiteral("Forwarding to ") + m_forwarder->target().text();
    switch (status.state) {
    case Forward::Forwarder::Status::State::Connecting:
        state += QStringLiteral(": connecting");
        break;
    case Forward::Forwarder::Status::State::Connected:
        state += QStringLiteral(": connected");
        break;
    case Forward::Forwarder::Status::State::Interrupted:
        state += QStringLiteral(": not connected (") + status.problem + QStringLiteral("), trying again");
        break;
    }
    // A queue problem is appended whatever the connection state is.
    if (!status.queueProblem.isEmpty())
        state += QStringLiteral("; lines wait in memory only (") + status.queueProblem + QLatin1Char(')');
    return state;
}

} // namespace Engine
