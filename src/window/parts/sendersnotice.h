#pragma once

#include <QObject>

class QWidget;

namespace Engine {
class SenderRules;
}

// The status strip's notice about the allowed senders and forwarding
// ("12 datagrams from other senders ignored"), with the whole story in its
// tooltip; a click on it offers to take datagrams from every sender again.
namespace Window {

class StatusStrip;

class SendersNotice : public QObject
{
    Q_OBJECT

public:
    // `window` parents the question box; the notice is its child.
    SendersNotice(Engine::SenderRules *rules, StatusStrip *strip, QWidget *window);

private:
    void update();
    void offerToAcceptEveryone();

    Engine::SenderRules *m_rules;
    StatusStrip *m_strip;
    QWidget *m_window;
};

} // namespace Window
