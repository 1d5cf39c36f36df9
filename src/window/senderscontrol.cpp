/*
 * Puts a sender gate in front of the listener: every received batch passes through it, and what it
 * admits is returned to the listener and, while a forwarder exists, also sent on. applySettings
 * rebuilds the allowed-sender list and the forwarder from the settings, collecting every problem
 * into one error thrown only at the end. acceptOnlySenderOf and offerToAcceptEveryone narrow or
 * lift the restriction, writing the setting as well as the gate. Gate and forwarder signals lead
 * to updateNotice, which rewrites the strip's Senders notice and builds its tooltip through
 * noticeToolTip.
 */
#include "window/senderscontrol.h"

#include "commands/errorbox.h"
#include "common/error.h"
#include "forward/forwarder.h"
#include "senders/sendergate.h"
#include "settings/inisettings.h"
#include "syslog/listener.h"
#include "window/statusstrip.h"

#include <QMessageBox>
#include <QWidget>

namespace Window {

namespace {

// Caps the ignored senders listed in the tooltip at five.
constexpr qsizetype SendersInToolTip = 5;

QString quoted(const QStringList &entries)
{
    QStringList quotedEntries;
    for (const QString &entry : entries)
        quotedEntries.append(QLatin1Char('"') + entry + QLatin1Char('"'));
    return quotedEntries.join(QStringLiteral(", "));
}

// Only a count of exactly one takes the singular: "1 line", "0 lines", "3 lines".
QString counted(quint64 count, const char *singular, const char *plural)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? singular : plural);
}

} // namespace

SendersControl::SendersControl(Syslog::SyslogListener *listener, StatusStrip *strip,
                               Settings::IniSettings &settings, QWidget *window)
    : QObject(window), m_strip(strip), m_settings(settings), m_window(window),
      m_gate(new Senders::SenderGate(this))
{
    // The gate decides what the listener keeps; only admitted datagrams are forwarded, as their
    // raw bytes, and an empty batch or an absent forwarder skips building the list.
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
    connect(m_gate, &Senders::SenderGate::ignoredChanged, this, &SendersControl::updateNotice);
    connect(strip, &StatusStrip::noticeClicked, this, [this](StatusStrip::Topic topic) {
        if (topic == StatusStrip::Topic::Senders)
            offerToAcceptEveryone();
    });
}

SendersControl::~SendersControl() = default;

void SendersControl::applySettings()
{
    QStringList problems;
    // Both parts are applied before anything is thrown, so a bad ForwardTo never blocks a valid
    // AllowedSenders, nor the reverse; the caller gets one error with the problems separated by
    // blank lines.
    applyAllowedSenders(problems);
    applyForwardTo(problems);
    // The notice is refreshed before the throw, so the strip matches the new settings even when an
    // error follows.
    updateNotice();
    if (!problems.isEmpty())
        throw Util::Error(problems.join(QStringLiteral("\n\n")));
}

void SendersControl::applyAllowedSenders(QStringList &problems)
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
    // The parsed list is applied even when some entries are malformed, so the readable ones take
    // effect; the message's last sentence depends on whether the list text came out empty.
    m_gate->setAllowedSenders(allowed);
}

void SendersControl::applyForwardTo(QStringList &problems)
{
    // Each apply starts from no forwarder, so clearing ForwardTo or giving an unreadable target
    // leaves forwarding off rather than keeping the old one.
    delete m_forwarder;
    m_forwarder = nullptr;
    const QString text = m_settings.text(Settings::Keys::ForwardTo).trimmed();
    if (text.isEmpty())
        return;
    const auto target = Forward::parseForwardTarget(text);
    if (!target) {
        problems.append(QStringLiteral("ForwardTo in %1: \"%2\" is not a forwarding address (udp://host:port "
                                       "or tcp://host:port). Nothing is forwarded.")
                            .arg(m_settings.path(), text));
        return;
    }
    // Owned by this object; its status and overflow signals refresh the notice.
    m_forwarder = new Forward::Forwarder(*target, {}, this);
    connect(m_forwarder, &Forward::Forwarder::statusChanged, this, &SendersControl::updateNotice);
    connect(m_forwarder, &Forward::Forwarder::overflowed, this, &SendersControl::updateNotice);
}

void SendersControl::acceptOnlySenderOf(const QByteArray &logLine)
{
    const auto sender = m_gate->senderOfLine(logLine);
    // Nothing is changed when the line's sender cannot be found.
    if (!sender)
        throw Util::Error(QStringLiteral("The sender of this line is no longer known; only the senders of "
                                         "recent lines are kept."));
    const auto allowed = Senders::AllowedSenders::only(*sender);
    // The setting and the gate change together, so a later applySettings reads back the same list.
    m_settings.setValue(Settings::Keys::AllowedSenders, allowed.text());
    m_gate->setAllowedSenders(allowed);
    // The count so far was against the old list.
    m_gate->clearIgnored();
}

void SendersControl::offerToAcceptEveryone()
{
    if (m_gate->allowedSenders().allowsEveryone())
        return;
    QMessageBox box(QMessageBox::Question, Commands::programTitle,
                    QStringLiteral("Datagrams are taken only from %1.\nTake them from every sender again?")
                        .arg(m_gate->allowedSenders().text()),
                    QMessageBox::Yes | QMessageBox::No, m_window);
    box.setObjectName(QStringLiteral("AcceptEverySenderBox"));
    if (box.exec() != QMessageBox::Yes)
        return;
    // Clearing the stored value too keeps a later applySettings from bringing the restriction
    // back.
    m_settings.setValue(Settings::Keys::AllowedSenders, QString());
    m_gate->setAllowedSenders({});
    m_gate->clearIgnored();
}

void SendersControl::updateNotice()
{
    QStringList parts;
    // For example, 1 ignored datagram and 3 overflowed lines give "1 datagram from other senders
    // ignored, 3 lines not forwarded"; with no parts the text is empty, which hides the notice.
    const quint64 ignored = m_gate->ignored().total();
    if (ignored > 0)
        parts.append(counted(ignored, "datagram", "datagrams") +
                     QStringLiteral(" from other senders ignored"));
    if (m_forwarder) {
        // An overflow count takes the place of the interrupted state in the short text; the
        // tooltip carries both.
        if (const quint64 overflow = m_forwarder->overflowCount())
            parts.append(counted(overflow, "line", "lines") + QStringLiteral(" not forwarded"));
        else if (m_forwarder->status().state == Forward::Forwarder::Status::State::Interrupted)
            parts.append(QStringLiteral("forwarding interrupted"));
    }
    m_strip->setNotice(StatusStrip::Topic::Senders, parts.join(QStringLiteral(", ")), noticeToolTip());
}

QString SendersControl::noticeToolTip() const
{
    QStringList lines;
    const Senders::AllowedSenders &allowed = m_gate->allowedSenders();
    if (!allowed.allowsEveryone()) {
        // An empty list text is shown as "no sender".
        lines.append(QStringLiteral("Datagrams are taken only from ") +
                     (allowed.text().isEmpty() ? QStringLiteral("no sender") : allowed.text()) +
                     QLatin1Char('.'));
        const auto recent = m_gate->ignored().recentSenders(SendersInToolTip);
        if (!recent.isEmpty())
            lines.append(QStringLiteral("Last ignored senders:"));
        for (const auto &sender : recent)
            lines.append(QStringLiteral("    ") + QString::fromLatin1(sender.address) + QStringLiteral(": ") +
                         counted(sender.count, "datagram", "datagrams"));
        lines.append(QStringLiteral("Click to take datagrams from every sender again."));
    }
    if (m_forwarder) {
        const Forward::Forwarder::Status status = m_forwarder->status();
        const QString where = QStringLiteral("Forwarding to ") + m_forwarder->target().text();
        switch (status.state) {
        case Forward::Forwarder::Status::State::Connecting:
            lines.append(where + QStringLiteral(": connecting."));
            break;
        case Forward::Forwarder::Status::State::Connected:
            lines.append(where + QStringLiteral(": connected."));
            break;
        case Forward::Forwarder::Status::State::Interrupted:
            lines.append(where + QStringLiteral(": not connected (") + status.problem +
                         QStringLiteral("), trying again."));
            break;
        }
        if (const quint64 overflow = m_forwarder->overflowCount())
            lines.append(counted(overflow, "line", "lines") +
                         QStringLiteral(" did not fit into the forwarding queue and were not forwarded."));
    }
    // Empty when every sender is taken and no forwarder exists.
    return lines.join(QLatin1Char('\n'));
}

} // namespace Window
