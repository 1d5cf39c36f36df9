#pragma once

#include "common/regionaltime.h"
#include "ipcheck/httpfetch.h"
#include "ipcheck/outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QTimer;

// The public IP monitor: keeps FMyIP, the text of the status label Label3 and
// the tray picture index, through the start-up check and the periodic runs
// that the timer Timer1 starts. The main window owns the widgets: it installs
// readers for "Ask my IP from" (CheckBox3) and the check-site address (Edit2),
// which are asked at the moment of use, shows what the signals report, and
// shows the start-up warning box when asked to.
//
// Everything runs on the thread that owns the monitor (the UI thread), except
// the fetch of a periodic run: it runs on a fresh worker thread (JvThread1),
// one run at a time, and hands its result back as a value. Ticks during a run
// are dropped. The start-up fetch runs wherever the caller's wait puts it (the
// window: on a worker, while the UI thread keeps serving events). Destroying
// the monitor aborts a fetch in flight and drops it.
namespace IpCheck {

// The start-up check's warning box: a modal box with a warning icon and a
// single OK button, owned by the main window.
QString warningCaption();
QString warningText();

class IpMonitor : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // History lines go to `programDir`, stamped with `clock` in `formats`.
    IpMonitor(const QString &programDir, Clock clock, const Util::RegionalFormats &formats,
              QObject *parent = nullptr);
    ~IpMonitor() override;

    // The readers of CheckBox3's state and Edit2's text. Until set, checking is
    // off and the address empty.
    void setControls(std::function<bool()> checkingOn, std::function<QByteArray()> checkSite);

    // FMyIP: empty until the window sets "0.0.0.0" at start-up; afterwards
    // written by the checks only.
    QByteArray myIP() const { return m_myIP; }
    void setMyIP(const QByteArray &myIP);
    QByteArray statusText() const { return m_label; } // the text of Label3
    int iconIndex() const { return m_iconIndex; }     // the tray picture

    // Timer1, initially disabled at 1000 ms. The interval in milliseconds
    // comes from intervalMilliseconds(); an interval of 0 never fires.
    void setTimerEnabled(bool enabled);
    bool timerEnabled() const { return m_timerEnabled; }
    // CheckBox3Click: the timer's enabled state follows the box's state.
    void setChecking(bool checked) { setTimerEnabled(checked); }
    void setInterval(qint32 milliseconds);
    qint32 interval() const { return m_interval; }

    // The HTTP proxy of every later fetch; an empty host means none. The host
    // must be a bare host name or address (IPv6 in brackets): anything that
    // would change how the proxy is reached throws Util::Error, naming the
    // value, and the proxy stays as it was. With a host set, a port outside 1
    // to 65535 throws Util::Error (the port stays); without one the port is
    // not used and any number is taken.
    void setProxyHost(const QByteArray &host);
    void setProxyPort(qint32 port);

    // Limits of every later fetch (15 s to connect, 30 s in all at first).
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);

    // Runs the start-up fetch and returns its result, or nothing when the
    // program ends meanwhile. The window runs it on a worker while its own
    // thread keeps serving events; the fetch shares what it touches, so it may
    // outlive the wait.
    using FetchWait = std::function<std::optional<FetchResult>(std::function<FetchResult()> fetch)>;
    static std::optional<FetchResult> fetchHere(std::function<FetchResult()> fetch) { return fetch(); }

    // StartupIPCheck: fetches through `wait` when checking is on, calls
    // `showWarningBox` (which shows the box and returns when it is closed)
    // when it finds no connection, then sets the label and picture. Throws
    // Util::Error when the history line cannot be written; the label and
    // picture then stay as they were. A fetch aborted by abort() ends the
    // check with nothing shown or changed.
    void startupCheck(const std::function<void()> &showWarningBox, const FetchWait &wait = fetchHere);

    // For the end of the program: the fetch in flight fails at once and so
    // does every later one; the start-up check drops its result.
    void abort();

    // Timer1Timer, Timer1's tick: starts a periodic run unless one is in
    // progress.
    void tick();
    bool isRunInProgress() const { return m_runInProgress; }

Q_SIGNALS:
    void myIpChanged(const QByteArray &myIP);
    void statusTextChanged(const QByteArray &text);
    void iconIndexChanged(int index);

private:
    void JvThread1Execute(bool checking, const QByteArray &site, const Proxy &proxy);
    void evaluateRun(const Fetched &fetched);
    void JvThread1Finish();
    void appendHistory(const QByteArray &myIP) const;
    void apply(const Outcome &outcome);
    void updateTimer();

    const QString m_programDir;
    const Clock m_clock;
    const Util::RegionalFormats m_formats;
    std::function<bool()> m_checkingOn = [] {
        return false;
    };
    std::function<QByteArray()> m_checkSite = [] {
        return QByteArray();
    };

    QTimer *m_timer; // Timer1
    bool m_timerEnabled = false;
    qint32 m_interval = 1000;

    Proxy m_proxy;
    // IdHTTP1, set up on this thread at the first check; shared with the
    // start-up fetch, which may outlive its wait.
    std::shared_ptr<HttpFetch> m_fetcher = std::make_shared<HttpFetch>();
    bool m_aborted = false;
    std::thread m_worker;
    bool m_runInProgress = false;

    QByteArray m_myIP;
    QByteArray m_label;
    int m_iconIndex = OnlinePicture;
};

} // namespace IpCheck
