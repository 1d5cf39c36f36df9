#pragma once

#include "insight/balloonthrottle.h"
#include "insight/portscan.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

namespace Settings {
class IniSettings;
}

// The balloons at the tray icon, kept readable: hints for new lines (while
// "View hint for new entries" is ticked), port-scan alerts (while "Alert on
// port scans" is ticked) and other alerts all pass one throttle, at most one
// balloon every five seconds. Settings come from corvane.ini: AlertOnPortScans
// (default true), PortScanPorts (10), PortScanSeconds (60) and
// PortScanQuietMinutes (10).
namespace Engine {

class Alerts : public QObject
{
    Q_OBJECT

public:
    // `settings` must outlive the object; `msecs` is a monotonic clock; at most
    // one balloon per `intervalMs`.
    Alerts(Settings::IniSettings *settings, std::function<bool()> viewHint, std::function<qint64()> msecs,
           qint64 intervalMs = 5000, QObject *parent = nullptr);

    // Takes the tick and the thresholds from the settings.
    void loadSettings();

    bool portScanAlerts() const;
    // The tick "Alert on port scans"; stored in the settings.
    void setPortScanAlerts(bool on);

    // The lines that arrived together, in arrival order.
    void linesReceived(const QList<QByteArray> &lines);
    // A balloon that is not about a line (a new public address, say).
    void alert(const QByteArray &text);

Q_SIGNALS:
    void balloonDue(const QByteArray &title, const QByteArray &text);

private:
    void showDue();

    Settings::IniSettings *m_settings;
    std::function<bool()> m_viewHint;
    std::function<qint64()> m_msecs;
    bool m_portScanAlerts = true;
    Insight::PortScanDetector m_portScans;
    Insight::BalloonThrottle m_throttle;
    QTimer m_timer;
};

} // namespace Engine
