#pragma once

#include "window/Unit1.h"

#include <QObject>
#include <QString>

namespace Syslog {
class Reception;
}

namespace IpCheck {
class IpMonitor;
}

// Corvane without a window (--no-window), for a home server or a system
// service: the same reception, daily log and IP check as the window, driven by
// config.cfg instead of the window's controls, and without a single widget,
// so no display is needed. What the window shows in a box becomes one line on
// standard error, and the run goes on as if the box's OK had been pressed; so
// does the status strip's notice that lines are not saved.
// SIGTERM, SIGINT and SIGHUP end the run the orderly way, with exit code 0.
namespace App {

// Writes "corvane: <message>" to standard error, the message on one line.
void reportLine(const QString &message);

class WindowlessRun : public QObject
{
    Q_OBJECT

public:
    explicit WindowlessRun(Window::FormEnvironment environment, QObject *parent = nullptr);
    ~WindowlessRun() override;

    // The start-up sequence of the window, with config.cfg read in place of
    // the controls: the logfiles directory, the listener ("Save syslog" from
    // config.cfg, on without one), then the IP check when an interval is set. A failing step is
    // reported and skips the steps after it. Returns whether the listener
    // receives: without it the run has nothing to do.
    bool start();

    // Switches the listener off, serving what has already arrived.
    void stop();

private:
    void createLogDirectory();
    void readConfigFile();
    void setUpIpCheck();

    Window::FormEnvironment m_environment;
    Syslog::Reception *m_reception = nullptr;
    IpCheck::IpMonitor *m_ipMonitor = nullptr;
    QByteArray m_interval;
    QByteArray m_checkSite;
    bool m_askMyIp = false;
};

// Runs the program without a window in `programDir` until a termination
// signal; returns the exit code.
int runWithoutWindow(int &argc, char **argv, const QString &explicitDirectory);

} // namespace App
