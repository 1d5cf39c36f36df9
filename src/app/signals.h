#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C, a closed terminal)
// close the main window the orderly way, like its close box, so the settings
// are written on the way out.
// The signal handler only writes a byte to a pipe; the UI thread reads it in
// its event loop, also in the nested loop of a modal box.
namespace App {

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // The window that a termination signal closes. A signal that came before
    // (during start-up) closes it as soon as the event loop runs.
    void setMainWindow(QWidget *window);

Q_SIGNALS:
    void terminationRequested();

private:
    void readSignal();
    void closeOrderly();

    QSocketNotifier *m_notifier = nullptr;
    QPointer<QWidget> m_mainWindow;
    bool m_requested = false;
};

} // namespace App
