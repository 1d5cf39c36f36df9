#include "app/stderrreport.h"

#include "common/displaytext.h"
#include "engine/alerts.h"
#include "engine/core.h"
#include "engine/senderrules.h"
#include "engine/streamreception.h"
#include "forward/forwarder.h"
#include "syslog/listening/listener.h"
#include "syslog/listening/reception.h"

#include <cstdio>

namespace App {

void reportLine(const QString &message)
{
    const QString line = message.simplified();
    std::fprintf(stderr, "corvane: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

StandardErrorReport::StandardErrorReport(Engine::Core *engine, Writer write, int quietMs, QObject *parent)
    : QObject(parent), m_engine(engine), m_write(std::move(write)), m_quietMs(quietMs)
{
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &StandardErrorReport::flushDue);

    // Failing and working again are reported apart, so the recovery is never held back behind the failure.
    connect(
        engine->reception(), &Syslog::Reception::savingFailureChanged, this, [this](const QString &reason) {
            if (reason.isEmpty())
                report(QStringLiteral("saving again"), QStringLiteral("Saving to logfiles again."));
            else
                report(QStringLiteral("saving failure"), QStringLiteral("Not saved to logfiles: ") + reason);
        });
    connect(engine->listener(), &Syslog::SyslogListener::overloadLossChanged, this, [this](quint64 lost) {
        report(QStringLiteral("overload"), Syslog::overloadLossText(lost) + QLatin1Char('.'));
    });
    // A scan's growth goes to the alert history only: one line per scan here.
    connect(engine->alerts(), &Engine::Alerts::alertRaised, this, [this](const Engine::Alert &alert) {
        if (alert.growing)
            return;
        const QString topic = alert.kind == Engine::Alert::Kind::PortScan ? QStringLiteral("port scan")
                                                                          : QStringLiteral("public IP");
        // The source of a port scan is what a datagram said: shown, never obeyed.
        QString text = Util::displayText(alert.text);
        if (!alert.location.isEmpty())
            text += QStringLiteral(", ") + QString::fromUtf8(alert.location);
        report(topic, text + QLatin1Char('.'));
    });
    connect(engine->streams(), &Engine::StreamReception::noticesChanged, this,
            [this](const QStringList &notices) {
                if (!notices.isEmpty())
                    report(QStringLiteral("streams"), notices.join(QStringLiteral("; ")) + QLatin1Char('.'));
            });
    watchSenders();
}

// The ignored datagrams and forwarding's losses are totals: the newest says it all.
void StandardErrorReport::watchSenders()
{
    Engine::SenderRules *senders = m_engine->senders();
    connect(senders, &Engine::SenderRules::changed, this, [this, senders] {
        const quint64 ignored = senders->ignoredCount();
        if (ignored != m_ignoredReported && ignored > 0)
            report(QStringLiteral("senders"),
                   QStringLiteral("%1 %2 from other senders ignored.")
                       .arg(ignored)
                       .arg(ignored == 1 ? QStringLiteral("datagram") : QStringLiteral("datagrams")));
        m_ignoredReported = ignored;
        const QString state = senders->forwardingState();
        if (state != m_forwardingState && !state.isEmpty())
            report(QStringLiteral("forwarding"), state + QLatin1Char('.'));
        m_forwardingState = state;
        const Forward::Forwarder *forwarder = senders->forwarder();
        const quint64 lost = forwarder ? forwarder->overflowCount() : 0;
        if (lost != m_forwardLossReported && lost > 0)
            report(QStringLiteral("forwarding losses"),
                   QStringLiteral("%1 lines not forwarded: the forwarding queue was full.").arg(lost));
        m_forwardLossReported = lost;
    });
}

void StandardErrorReport::report(const QString &topicName, const QString &message)
{
    Topic &topic = m_topics[topicName];
    if (!topic.lastWritten.isValid() || topic.lastWritten.hasExpired(m_quietMs)) {
        m_write(message);
        topic.lastWritten.start();
        return;
    }
    topic.held = message;
    ++topic.heldCount;
    if (!m_flushTimer.isActive())
        m_flushTimer.start(int(qMax<qint64>(0, m_quietMs - topic.lastWritten.elapsed())));
}

void StandardErrorReport::flushDue()
{
    qint64 nextDue = -1;
    for (auto it = m_topics.begin(); it != m_topics.end(); ++it) {
        Topic &topic = it.value();
        if (topic.heldCount == 0)
            continue;
        const qint64 wait = m_quietMs - topic.lastWritten.elapsed();
        if (wait > 0) {
            nextDue = nextDue < 0 ? wait : qMin(nextDue, wait);
            continue;
        }
        m_write(topic.heldCount == 1
                    ? topic.held
                    : QStringLiteral("%1 (%2 such reports in the last minute; this is the newest.)")
                          .arg(topic.held)
                          .arg(topic.heldCount));
        topic.held.clear();
        topic.heldCount = 0;
        topic.lastWritten.start();
    }
    if (nextDue >= 0)
        m_flushTimer.start(int(nextDue));
}

void StandardErrorReport::flush()
{
    for (Topic &topic : m_topics) {
        if (topic.heldCount > 0)
            m_write(topic.held);
        topic.held.clear();
        topic.heldCount = 0;
    }
}

} // namespace App
