#include "engine/alerts.h"

#include "insight/filterfields.h"
#include "settings/inisettings.h"

namespace Engine {

namespace {

// A whole number of at least 1 from the settings, else the default.
int positiveSetting(const Settings::IniSettings &settings, const Settings::Key &key)
{
    const auto value = settings.count(key);
    return value && *value > 0 ? *value : key.defaultValue.toInt();
}

} // namespace

Alerts::Alerts(Settings::IniSettings *settings, std::function<qint64()> msecs, qint64 intervalMs,
               QObject *parent)
    : QObject(parent), m_settings(settings), m_msecs(std::move(msecs)), m_throttle(intervalMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Alerts::showDue);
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
    if (m_portScanAlerts) {
        const qint64 now = m_msecs();
        for (const QByteArray &line : lines) {
            const auto fields = Insight::readFilterFields(line);
            if (!fields || !fields->port)
                continue;
            if (const auto scan = m_portScans.observe(fields->source, *fields->port, now))
                record({Alert::Kind::PortScan,
                        Insight::portScanAlertText(*scan),
                        scan->source,
                        scan->ports,
                        {},
                        {}});
        }
    }
    if (m_viewHint())
        m_throttle.add(Insight::BalloonKind::Hint, lines.last(), int(lines.size()));
    showDue();
}

void Alerts::raise(const Alert &alert)
{
    record(alert);
    showDue();
}

void Alerts::record(const Alert &alert)
{
    Q_EMIT alertRaised(alert);
    m_throttle.add(Insight::BalloonKind::Alert, alert.text, 1);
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
    if (const auto wait = m_throttle.msecsUntilDue(now); wait && !m_timer.isActive())
        m_timer.start(int(*wait));
}

} // namespace Engine
