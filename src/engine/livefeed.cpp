/*
 * Publishes the run's composed lines, status and alerts to a feed server once start has made one;
 * before that, every publish call returns without effect. The constructor connects the core's
 * receiving notice, listener, sender rules, reception and alerts, so that any change they report
 * sends a full, fresh status. The saving failure is the only piece of status kept here, because
 * reception reports it only by signal. start seeds the server with the tail of today's daily file
 * before listening, so the numbering continues across a restart.
 */
#include "engine/livefeed.h"

#include "common/error.h"
#include "engine/alerts.h"
#include "engine/core.h"
#include "engine/receivingnotice.h"
#include "engine/senderrules.h"
#include "feed/server/taillines.h"
#include "forward/forwarder.h"
#include "syslog/dailylog.h"
#include "syslog/listening/listener.h"
#include "syslog/listening/reception.h"

#include <QDir>

namespace Engine {

LiveFeed::LiveFeed(Core *core) : QObject(core), m_core(core)
{
    connect(core->receivingNotice(), &ReceivingNotice::textChanged, this, &LiveFeed::publishStatus);
    connect(core->listener(), &Syslog::SyslogListener::overloadLossChanged, this, &LiveFeed::publishStatus);
    connect(core->senders(), &SenderRules::changed, this, &LiveFeed::publishStatus);
    connect(core->reception(), &Syslog::Reception::savingFailureChanged, this, [this](const QString &reason) {
        m_savingFailure = reason;
        publishStatus();
    });
    connect(core->alerts(), &Alerts::alertRaised, this, &LiveFeed::publishAlert);
}

LiveFeed::~LiveFeed() = default;

QDate LiveFeed::today() const
{
    return m_core->environment().clock().date();
}

void LiveFeed::start(const Feed::FeedLocation &location, Feed::ServerOptions options)
{
    // The location's group sharing and the program directory override whatever the caller put in
    // these two options.
    options.sharedWithGroup = location.sharedWithGroup;
    options.directory = QDir(m_core->environment().programDir).absolutePath();
    auto server = std::make_unique<Feed::FeedServer>(options);
    const QDate day = today();
    const QString dailyFile = Syslog::dailyLogPath(m_core->environment().programDir, day);
    // The back-fill is bounded both by line count and by bytes, and is tagged with the day it came
    // from.
    server->seed(Feed::readLastLines(dailyFile, options.backfillLines, options.backfillBytes), day);
    server->listen(location.path);
    // The server is stored only after listen returns, so a throw from listen destroys the local
    // server and leaves m_server as it was.
    m_server = std::move(server);
    // A status is sent at once, so a reader attached now sees the current state without waiting
    // for the next change.
    publishStatus();
}

void LiveFeed::publishLines(const QList<QByteArray> &lines)
{
    // The date is taken on every call, so lines published after midnight carry the new day.
    if (m_server)
        m_server->publishLines(lines, today());
}

void LiveFeed::publishAlert(const Alert &alert)
{
    if (m_server)
        m_server->publishAlert(feedAlert(alert));
}

void LiveFeed::publishStatus()
{
    if (!m_server)
        return;
    const ReceivingNotice *receiving = m_core->receivingNotice();
    const SenderRules *senders = m_core->senders();
    Feed::Status status;
    status.receiving = receiving->isListening();
    status.reason = receiving->reason();
    status.rate = receiving->rate();
    status.lostToOverload = qint64(m_core->listener()->lostToOverload());
    status.ignoredSenders = qint64(senders->ignoredCount());
    status.forwarding = senders->forwardingState();
    // With no forwarder, the losses are reported as zero.
    status.forwardingLosses = senders->forwarder() ? qint64(senders->forwarder()->overflowCount()) : 0;
    status.savingFailure = m_savingFailure;
    m_server->publishStatus(status);
}

Feed::Alert feedAlert(const Alert &alert)
{
    Feed::Alert message;
    // Any kind other than PortScan is carried as IpChange.
    message.kind =
        alert.kind == Alert::Kind::PortScan ? Feed::AlertKind::PortScan : Feed::AlertKind::IpChange;
    // Text and location are decoded as UTF-8, while the source and both addresses are decoded as
    // Latin-1.
    message.text = QString::fromUtf8(alert.text);
    message.source = QString::fromLatin1(alert.source);
    message.ports = alert.ports;
    message.oldAddress = QString::fromLatin1(alert.oldIP);
    message.newAddress = QString::fromLatin1(alert.newIP);
    message.location = QString::fromUtf8(alert.location);
    message.growing = alert.growing;
    return message;
}

} // namespace Engine
