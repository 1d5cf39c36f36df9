#pragma once

#include "engine/environment.h"
#include "settings/settingsfile.h"

#include <QObject>
#include <QString>
#include <optional>

namespace Engine {
class Core;
}

// Corvane without a window (--no-window), for a home server or the system
// service: the same engine as the window, with config.cfg read into the run's
// own state instead of the window's controls and without a single widget, so
// no display is needed. corvane.ini applies as in the window: allowed
// senders, forwarding, retention, the port-scan rule. What the window shows in
// a box or on its status strip becomes a line on standard error, and the run
// goes on as if the box's OK had been pressed. SIGTERM and SIGINT end the run
// the orderly way with exit code 0; SIGHUP reads corvane.ini again.
namespace App {

class StandardErrorReport;

class WindowlessRun : public QObject
{
    Q_OBJECT

public:
    explicit WindowlessRun(Engine::Environment environment, QObject *parent = nullptr);
    ~WindowlessRun() override;

    // corvane.ini, then the window's start-up sequence: the logfiles
    // directory, config.cfg ("Save syslog" from it, on without one), the
    // listener, the IP check when an interval is set. A failing step is
    // reported and skips the steps after it. Returns whether the listener
    // receives: without it the run has nothing to do.
    bool start();

    // Reads corvane.ini again and applies it, naming what is wrong with it.
    void reloadSettings();

    // The program is ending: a start-up check in progress ends at once.
    void abortNetworkWaits();

    // Switches the listener off, serving what has already arrived.
    void stop();

    Engine::Core *engine() const { return m_engine; }

private:
    Engine::Core *m_engine;
    StandardErrorReport *m_report;
    std::optional<Settings::SavedSettings> m_config;
};

// Runs the program without a window in the program directory chosen by
// `explicitDirectory` until a termination signal; returns the exit code.
int runWithoutWindow(int &argc, char **argv, const QString &explicitDirectory);

} // namespace App
