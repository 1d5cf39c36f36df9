/*
 * Keeps the status strip's Senders notice in step with the sender rules: each changed signal
 * rebuilds the text and tooltip, and a click on that notice asks whether to accept every sender
 * again.
 */
#include "window/parts/sendersnotice.h"

#include "commands/errorbox.h"
#include "common/error.h"
#include "engine/senderrules.h"
#include "senders/allowedsenders.h"
#include "window/parts/statusstrip.h"

#include <QMessageBox>
#include <QWidget>

namespace Window {

SendersNotice::SendersNotice(Engine::SenderRules *rules, StatusStrip *strip, QWidget *window)
    : QObject(window), m_rules(rules), m_strip(strip), m_window(window)
{
    connect(rules, &Engine::SenderRules::changed, this, &SendersNotice::update);
    connect(strip, &StatusStrip::noticeClicked, this, [this](StatusStrip::Topic topic) {
        if (topic == StatusStrip::Topic::Senders)
            offerToAcceptEveryone();
    });
    // Filled once at construction, so the strip shows the current rules before any change is
    // signalled.
    update();
}

void SendersNotice::update()
{
    QString details = m_rules->noticeDetails();
    // The click hint appears only while senders are restricted, matching the early return in
    // offerToAcceptEveryone.
    if (!m_rules->allowedSenders().allowsEveryone())
        details += QStringLiteral("\nClick to take datagrams from every sender again.");
    m_strip->setNotice(StatusStrip::Topic::Senders, m_rules->noticeText(), details);
}

void SendersNotice::offerToAcceptEveryone()
{
    const Senders::AllowedSenders &allowed = m_rules->allowedSenders();
    if (allowed.allowsEveryone())
        return;
    QMessageBox box(QMessageBox::Question, Util::programTitle,
                    QStringLiteral("Datagrams are taken only from %1.\nTake them from every sender again?")
                        .arg(allowed.text()),
                    QMessageBox::Yes | QMessageBox::No, m_window);
    box.setObjectName(QStringLiteral("AcceptEverySenderBox"));
    // The box runs its own event loop; the rules change only on Yes.
    if (box.exec() == QMessageBox::Yes)
        m_rules->acceptEveryone();
}

} // namespace Window
