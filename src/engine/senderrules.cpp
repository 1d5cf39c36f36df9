#include "engine/senderrules.h"

#include "common/error.h"
#include "forward/forwarder.h"
#include "senders/sendergate.h"
#include "settings/inisettings.h"
#include "syslog/listener.h"

namespace Engine {

namespace {

constexpr qsizetype SendersInDetails = 5;

QString quoted(const QStringList &entries)
{
    QStringList quotedEntries;
    for (const QString &entry : entries)
        quotedEntries.append(QLatin1Char('"') + entry + QLatin1Char('"'));
    return quotedEntries.join(QStringLiteral(", "));
}

QString counted(quint64 count, const char *singular, const char *plural)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? singular : plural);
}

} // namespace

SenderRules::SenderRules(Syslog::SyslogListener *listener, Settings::IniSettings &settings,
                         QList<Forward::ListeningEndpoint> own, QObject *parent)
    : QObject(parent), m_settings(settings), m_own(std::move(own)), m_gate(new Senders::SenderGate(this))
{
    listener->setGate([this](const Syslog::DatagramBatch &batch) {
        Syslog::DatagramBatch admitted = m_gate->admit(batch);
        if (m_forwarder && !admitted.empty()) {
            QList<QByteArray> messages;
            messages.reserve(qsizetype(admitted.size()));
            for (const Syslog::Datagram &datagram : admitted)
                messages.append(datagram.bytes);
            m_forwarder->forward(messages);
        }
        return admitted;
    });
    connect(m_gate, &Senders::SenderGate::ignoredChanged, this, &SenderRules::changed);
}

SenderRules::~SenderRules() = default;

QStringList SenderRules::apply()
{
    QStringList problems;
    applyAllowedSenders(problems);
    applyForwardTo(problems);
    Q_EMIT changed();
    return problems;
}

void SenderRules::applyAllowedSenders(QStringList &problems)
{
    const auto allowed = Senders::AllowedSenders::parse(m_settings.text(Settings::Keys::AllowedSenders));
    const QStringList malformed = allowed.malformedEntries();
    if (!malformed.isEmpty()) {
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

void SenderRules::applyForwardTo(QStringList &problems)
{
    const QString text = m_settings.text(Settings::Keys::ForwardTo).trimmed();
    const auto target = Forward::parseForwardTarget(text);
    if (m_forwarder && target && target->text() == m_forwarder->target().text())
        return;
    delete m_forwarder;
    m_forwarder = nullptr;
    if (text.isEmpty())
        return;
    if (!target) {
        problems.append(QStringLiteral("ForwardTo in %1: \"%2\" is not a forwarding address (udp://host:port "
                                       "or tcp://host:port). Nothing is forwarded.")
                            .arg(m_settings.path(), text));
        return;
    }
    if (const auto loop = Forward::selfForwardProblem(*target, m_own)) {
        problems.append(QStringLiteral("ForwardTo in %1: %2").arg(m_settings.path(), *loop));
        return;
    }
    Forward::ForwarderOptions options;
    options.ownEndpoints = m_own;
    m_forwarder = new Forward::Forwarder(*target, options, this);
    connect(m_forwarder, &Forward::Forwarder::statusChanged, this, &SenderRules::changed);
    connect(m_forwarder, &Forward::Forwarder::overflowed, this, &SenderRules::changed);
}

void SenderRules::acceptOnlySenderOf(const QByteArray &logLine)
{
    const auto sender = m_gate->senderOfLine(logLine);
    if (!sender)
        throw Util::Error(QStringLiteral("The sender of this line is no longer known; only the senders of "
                                         "recent lines are kept."));
    const auto allowed = Senders::AllowedSenders::only(*sender);
    m_settings.setValue(Settings::Keys::AllowedSenders, allowed.text());
    m_gate->setAllowedSenders(allowed);
    // The count so far was against the old list.
    m_gate->clearIgnored();
}

void SenderRules::acceptEveryone()
{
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
    if (const quint64 ignored = ignoredCount())
        parts.append(counted(ignored, "datagram", "datagrams") +
                     QStringLiteral(" from other senders ignored"));
    if (m_forwarder) {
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
    if (!allowed.allowsEveryone()) {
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
            lines.append(counted(overflow, "line", "lines") +
                         QStringLiteral(" did not fit into the forwarding queue and were not forwarded."));
    }
    return lines.join(QLatin1Char('\n'));
}

QString SenderRules::forwardingState() const
{
    if (!m_forwarder)
        return {};
    const Forward::Forwarder::Status status = m_forwarder->status();
    const QString where = QStringLiteral("Forwarding to ") + m_forwarder->target().text();
    switch (status.state) {
    case Forward::Forwarder::Status::State::Connecting:
        return where + QStringLiteral(": connecting");
    case Forward::Forwarder::Status::State::Connected:
        return where + QStringLiteral(": connected");
    case Forward::Forwarder::Status::State::Interrupted:
        return where + QStringLiteral(": not connected (") + status.problem +
               QStringLiteral("), trying again");
    }
    return where;
}

} // namespace Engine
