#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT (`kill`, Ctrl+C) ask the program to end the orderly way;
// SIGHUP asks it either to end as well (the window: a logout, a closed
// terminal) or to read its settings again (the run without a window, as
// daemons do). The signal handler only writes a byte to a pipe; the owner's
// thread reads it in its event loop, also in the nested loop of a modal box.
namespace Engine {

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    enum class HangUp
    {
        Ends,
        Reloads,
    };

    // Installs the handlers; only one object may do so at a time.
    explicit TerminationSignals(HangUp hangUp = HangUp::Ends, QObject *parent = nullptr);
    // Puts the default handlers back.
    ~TerminationSignals() override;

    // Whether termination has been asked for (it may come before anyone listens).
    bool terminationRequested() const { return m_requested; }

Q_SIGNALS:
    void terminationAsked();
    void reloadAsked();

private:
    void readSignals();

    HangUp m_hangUp;
    QSocketNotifier *m_notifier = nullptr;
    bool m_requested = false;
};

} // namespace Engine
