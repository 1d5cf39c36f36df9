#pragma once

#include "forward/peerlink.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
namespace Forward {
class ForwardProbe;
}

// The forwarding target's test: a button that sends one line to the target
// typed in the field (not yet applied) and a line beside it that says
// "delivered" or why not. The line goes out on a thread of its own, so the
// dialog never waits; a second click starts afresh.
namespace Preferences {

class ForwardTest : public QWidget
{
    Q_OBJECT

public:
    static const QByteArray TestLine;

    // `linkSettings` gives the framing, the authorities trusted for TLS and
    // Corvane's own ports as they are set now; it throws Util::Error when one
    // of them cannot be used.
    ForwardTest(QLineEdit *target, std::function<Forward::LinkSettings()> linkSettings,
                QWidget *parent = nullptr);

private:
    void start();
    void showOutcome(const QString &failure);

    QLineEdit *m_target;
    std::function<Forward::LinkSettings()> m_linkSettings;
    QPushButton *m_button;
    QLabel *m_outcome;
    Forward::ForwardProbe *m_probe;
};

} // namespace Preferences
