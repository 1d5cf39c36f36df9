/*
 * Turns arriving log lines and outside alerts into alertRaised signals and throttled balloons.
 * linesReceived feeds each line's source and port to the port-scan detector, queues a hint with
 * the throttle and calls showDue. showDue takes at most one due balloon and arms a single-shot
 * timer for the next. New scans and raised alerts pass through record, which emits them and queues
 * a balloon. Growth of scans already alerted on is gathered in m_growth and emitted by
 * reportGrowth when the growth timer fires, with no balloon.
 */
#include "engine/alerts.h"

#include "insight/filterfields.h"
#include "settings/inisettings.h"

#include <utility>

namespace Engine {

namespace {

// A whole number of at least 1 from the settings, else the default.
int positiveSetting(const Settings::IniSettings &settings, const Settings::Key &key)
{
    // A missing value, or one of zero or less, falls back to the key's default, so a PortScanPorts
    // of 0 gives the default port count.
    const auto value = settings.count(key);
    return value && *value > 0 ? *value : key.defaultValue.toInt();
}

} // namespace

Alerts::Alerts(Settings::IniSettings *settings, std::function<qint64()> msecs, qint64 intervalMs,
               QObject *parent)
    : QObject(parent), m_settings(settings), m_msecs(std::move(msecs)), m_throttle(intervalMs)
{
    // Single-shot: showDue restarts it only while a balloon is still waiting, so it fires once per
    // wait.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Alerts::showDue);
    m_growthTimer.setSingleShot(true);
    // Started only when idle, so all growth within one interval is reported together, as the
    // newest port count per source.
    m_growthTimer.setInterval(growthIntervalMs);
    connect(&m_growthTimer, &QTimer::timeout, this, &Alerts::reportGrowth);
}

void Alerts::setLocator(Locator locator)
{
    m_locator = std::move(locator);
}

void Alerts::setViewHint(std::function<bool()> viewHint)
{
    m_viewHint = std::move(viewHint);
}

void Alerts::loadSettings()
{
    namespace Keys = Settings::Keys;
    m_portScanAlerts = m_settings->flag(Keys::AlertOnPortScans);
    Insight::PortScanRules rules;
    rules.ports = positiveSetting(*m_settings, Keys::PortScanPorts);
    // Seconds and minutes become milliseconds in 64 bits: 60 gives 60000, and a quiet time of 10
    // minutes gives 600000.
    rules.windowMs = positiveSetting(*m_settings, Keys::PortScanSeconds) * qint64(1000);
    rules.quietMs = positiveSetting(*m_settings, Keys::PortScanQuietMinutes) * qint64(60000);
    m_portScans = Insight::PortScanDetector(rules);
}

bool Alerts::portScanAlerts() const
{
    return m_portScanAlerts;
}

void Alerts::setPortScanAlerts(bool on)
{
    m_portScanAlerts = on;
    m_settings->setValue(Settings::Keys::AlertOnPortScans, on);
}

void Alerts::linesReceived(const QList<QByteArray> &lines)
{
    if (lines.isEmpty())
        return;
    // Scan alerts reach the throttle before this batch's hint, and the one showDue call below
    // serves both.
    if (m_portScanAlerts)
        observeScans(lines);
    if (m_viewHint())
        m_throttle.add(Insight::BalloonKind::Hint, lines.last(), int(lines.size()));
    showDue();
}

// A scan's alert counts every port the batch holds: the lines after the one
// that completed it grow it before it is raised.
void Alerts::observeScans(const QList<QByteArray> &lines)
{
    // One timestamp for the whole batch, so all of its lines reach the detector as arriving at
    // once.
    const qint64 now = m_msecs();
    QList<Insight::PortScanAlert> started;
    QHash<QByteArray, qsizetype> startedAt; // by source, for a flood of them
    for (const QByteArray &line : lines) {
        const auto fields = Insight::readFilterFields(line);
        if (!fields || !fields->port)
            continue;
        const auto scan = m_portScans.observe(fields->source, *fields->port, now);
        if (!scan)
            continue;
        // Suppose the 10th port completes a scan and the batch holds two more ports from the same
        // source. The scan is kept in started, and the later lines raise its count to 12 through
        // startedAt, so one alert says 12 ports.
        if (!scan->growing) {
            // The source's earlier scan has its last growth first.
            if (m_growth.contains(scan->source))
                Q_EMIT alertRaised(scanAlert({scan->source, m_growth.take(scan->source), true}));
            startedAt.insert(scan->source, started.size());
            started.append(*scan);
        } else if (const auto at = startedAt.constFind(scan->source); at != startedAt.cend()) {
            started[*at].ports = scan->ports;
        } else {
            // Growth of a scan alerted on in an earlier batch; insert keeps only the latest count
            // per source.
            m_growth.insert(scan->source, scan->ports);
        }
    }
    // Recorded after the loop so that each count includes the whole batch.
    for (const Insight::PortScanAlert &scan : std::as_const(started))
        record(scanAlert(scan));
    if (!m_growth.isEmpty() && !m_growthTimer.isActive())
        m_growthTimer.start();
}

Alert Alerts::scanAlert(const Insight::PortScanAlert &scan) const
{
    Alert alert;
    alert.kind = Alert::Kind::PortScan;
    alert.text = Insight::portScanAlertText(scan);
    alert.source = scan.source;
    alert.ports = scan.ports;
    alert.location = m_locator(scan.source);
    alert.growing = scan.growing;
    return alert;
}

void Alerts::reportGrowth()
{
    // Takes and clears the pending counts, so each one is reported once.
    const QHash<QByteArray, int> growth = std::exchange(m_growth, {});
    for (auto scan = growth.cbegin(); scan != growth.cend(); ++scan)
        Q_EMIT alertRaised(scanAlert({scan.key(), scan.value(), true}));
}

void Alerts::raise(const Alert &alert)
{
    // A growing alert only updates the readers of alertRaised; it never reaches the throttle.
    if (alert.growing) {
        Q_EMIT alertRaised(alert);
        return;
    }
    record(alert);
    showDue();
}

// The balloon names the scan's country and network on a line of its own.
void Alerts::record(const Alert &alert)
{
    Q_EMIT alertRaised(alert);
    // The '\r' puts the location on a line of its own; with no location, the text stands alone.
    m_throttle.add(Insight::BalloonKind::Alert,
                   alert.location.isEmpty() ? alert.text : alert.text + '\r' + alert.location, 1);
}

void Alerts::showDue()
{
    const qint64 now = m_msecs();
    if (const auto balloon = m_throttle.take(now)) {
        if (balloon->kind == Insight::BalloonKind::Hint)
            Q_EMIT balloonDue(QByteArrayLiteral("Corvane hint"),
                              "New message from your router\r" + Insight::balloonBody(*balloon));
        else
            Q_EMIT balloonDue(QByteArrayLiteral("Corvane alert"), Insight::balloonBody(*balloon));
    }
    // An armed timer is left running, so a later call does not push back an earlier wait.
    if (const auto wait = m_throttle.msecsUntilDue(now); wait && !m_timer.isActive())
        m_timer.start(int(*wait));
}

} // namespace Engine
