/*
 * Turns what a FeedClient reports from another run into this window's display. Lines go to the
 * engine's list, attach and detach events and status messages become status-strip notices, and
 * alerts of known kinds are raised through the engine's alerts. The constructor wires every client
 * signal, then start() posts a waiting notice and starts the client. m_wasAttached and m_skipped
 * outlive each detach, so a later attach reports the lines it missed, and the skipped count keeps
 * growing for the view's whole life.
 */
#include "window/attachedview.h"

#include "engine/alerts.h"
#include "engine/core.h"
#include "feed/client/feedclient.h"
#include "feed/sockets/feedpath.h"
#include "syslog/listening/listener.h"
#include "window/parts/statusstrip.h"

#include <QLocale>

namespace Window {

namespace {

QString count(qint64 number, const QString &one, const QString &many)
{
    // The English locale groups digits whatever the system locale is: 12345 gives "12,345 lines".
    // Only exactly 1 takes the singular, so 0 reads "0 lines".
    return QStringLiteral("%1 %2").arg(QLocale(QLocale::English).toString(number), number == 1 ? one : many);
}

QString linesText(qint64 number)
{
    return count(number, QStringLiteral("line"), QStringLiteral("lines"));
}

QString receivingText(const Feed::Status &status)
{
    if (!status.receiving)
        return QStringLiteral("The service is not receiving: %1").arg(status.reason);
    // A zero rate drops the rate clause rather than showing "0 lines/s".
    if (status.rate == 0)
        return QStringLiteral("The service receives");
    return QStringLiteral("The service receives, %1 lines/s")
        .arg(QLocale(QLocale::English).toString(status.rate));
}

QString sendersText(const Feed::Status &status)
{
    // A part is added only when it has something to say, so with none of them the Senders topic
    // gets an empty text. For example, 3 ignored and 2 lost gives "3 datagrams from other senders
    // ignored, 2 lines not forwarded".
    QStringList parts;
    if (status.ignoredSenders > 0)
        parts.append(count(status.ignoredSenders, QStringLiteral("datagram"), QStringLiteral("datagrams")) +
                     QStringLiteral(" from other senders ignored"));
    if (!status.forwarding.isEmpty())
        parts.append(status.forwarding);
    if (status.forwardingLosses > 0)
        parts.append(linesText(status.forwardingLosses) + QStringLiteral(" not forwarded"));
    return parts.join(QStringLiteral(", "));
}

} // namespace

AttachedView::AttachedView(const QString &path, Engine::Core *engine, StatusStrip *strip,
                           std::chrono::milliseconds retryInterval, QObject *parent)
    : QObject(parent), m_engine(engine), m_strip(strip),
      m_client(new Feed::FeedClient(path, retryInterval, this))
{
    connect(m_client, &Feed::FeedClient::attached, this, &AttachedView::attached);
    connect(m_client, &Feed::FeedClient::detached, this, &AttachedView::detached);
    // With m_engine as the connection's context, Qt drops this connection when the engine is
    // destroyed.
    connect(m_client, &Feed::FeedClient::linesReceived, m_engine,
            [this](const QList<QByteArray> &lines) { m_engine->showAttachedLines(lines); });
    connect(m_client, &Feed::FeedClient::statusReceived, this, &AttachedView::showStatus);
    connect(m_client, &Feed::FeedClient::alertReceived, this, &AttachedView::raiseAlert);
    connect(m_client, &Feed::FeedClient::linesSkipped, this, [this](qint64 skipped) {
        // Skips add up across reports: reports of 40 and then 60 show "100 lines skipped".
        m_skipped += skipped;
        m_strip->setNotice(StatusStrip::Topic::Feed,
                           QStringLiteral("Attached to the service; %1 skipped: the window fell behind")
                               .arg(linesText(m_skipped)));
    });
}

AttachedView::~AttachedView() = default;

void AttachedView::start()
{
    m_strip->setNotice(StatusStrip::Topic::Feed,
                       QStringLiteral("Waiting for the service at %1").arg(m_client->path()));
    // The waiting notice is set first, so it shows until attached() or detached() replaces it.
    m_client->start();
}

bool AttachedView::isAttached() const
{
    return m_client->isAttached();
}

QString AttachedView::windowTitle(const QString &path)
{
    // Only an exact match with the service's feed path gets the service wording.
    const QString whose = path == Feed::serviceFeedPath() ? QStringLiteral("the service's lines")
                                                          : QStringLiteral("the lines of another run");
    return QStringLiteral("Corvane version 1.5 - %1 (%2)").arg(whose, path);
}

void AttachedView::attached(const Feed::Hello &hello, qint64 missed)
{
    QString text = QStringLiteral("Attached to %1 (process %2)").arg(hello.program).arg(hello.pid);
    // The first attach keeps the plain text. Every later one includes the missed count the client
    // passes.
    if (m_wasAttached)
        text = QStringLiteral("Attached again to %1 (process %2); %3 missed while it was away")
                   .arg(hello.program)
                   .arg(hello.pid)
                   .arg(linesText(missed));
    m_wasAttached = true;
    m_strip->setNotice(StatusStrip::Topic::Feed, text);
    // With an empty directory no signal goes out, and "Open day" keeps the directory it had.
    if (!hello.directory.isEmpty())
        Q_EMIT runDirectoryKnown(hello.directory);
}

void AttachedView::detached(const QString &reason)
{
    m_strip->setNotice(StatusStrip::Topic::Feed,
                       QStringLiteral("The service has gone (%1); waiting for it to return").arg(reason));
    // Clearing Receiving here stops the departed run's last rate from reading as current.
    m_strip->setNotice(StatusStrip::Topic::Receiving, QString());
}

void AttachedView::showStatus(const Feed::Status &status)
{
    m_strip->setNotice(StatusStrip::Topic::Receiving, receivingText(status));
    // Each status rewrites all four topics, so a failure or loss that is over gets an empty text
    // on the next status.
    m_strip->setNotice(StatusStrip::Topic::DailyLog,
                       status.savingFailure.isEmpty()
                           ? QString()
                           : QStringLiteral("Not saved to logfiles: ") + status.savingFailure);
    m_strip->setNotice(StatusStrip::Topic::Overload,
                       status.lostToOverload > 0 ? Syslog::overloadLossText(quint64(status.lostToOverload))
                                                 : QString());
    m_strip->setNotice(StatusStrip::Topic::Senders, sendersText(status));
}

// Known kinds become balloons through the window's own throttle and entries
// of the alert history; the feed's text is shown as text, never obeyed.
void AttachedView::raiseAlert(const Feed::Alert &alert)
{
    Engine::Alert shown;
    if (alert.kind == Feed::AlertKind::PortScan)
        shown.kind = Engine::Alert::Kind::PortScan;
    else if (alert.kind == Feed::AlertKind::IpChange)
        shown.kind = Engine::Alert::Kind::IpChange;
    else
        return;
    shown.text = alert.text.toUtf8();
    shown.source = alert.source.toLatin1();
    shown.ports = int(alert.ports);
    shown.oldIP = alert.oldAddress.toLatin1();
    shown.newIP = alert.newAddress.toLatin1();
    shown.location = alert.location.toUtf8();
    shown.growing = alert.growing;
    m_engine->alerts()->raise(shown);
}

} // namespace Window
