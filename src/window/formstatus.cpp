// The status strip's notices and the tray icon's tooltip: whether the
// window receives and at what rate, lines not saved or lost, the list's
// follow state and the senders; the line count and the public IP.
#include "engine/core.h"
#include "engine/receivingnotice.h"
#include "syslog/listener.h"
#include "syslog/reception.h"
#include "tray/trayicon.h"
#include "viewer/logfollower.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"
#include "window/sendersnotice.h"
#include "window/statusstrip.h"

#include <QTimer>

namespace Window {

// The strip's notices: reception, saving, following the list, the senders.
void TForm1::connectStatusStrip()
{
    Engine::ReceivingNotice *receiving = m_engine->receivingNotice();
    connect(receiving, &Engine::ReceivingNotice::textChanged, StatusStrip1,
            [this](const QString &text) { StatusStrip1->setNotice(StatusStrip::Topic::Receiving, text); });
    connect(m_engine->reception(), &Syslog::Reception::savingFailureChanged, StatusStrip1,
            [this](const QString &reason) {
                StatusStrip1->setNotice(
                    StatusStrip::Topic::DailyLog,
                    reason.isEmpty() ? QString() : QStringLiteral("Not saved to logfiles: ") + reason);
            });
    connect(m_follower, &Viewer::LogFollower::noticeChanged, StatusStrip1,
            [this](const QString &text) { StatusStrip1->setNotice(StatusStrip::Topic::Follow, text); });
    connect(StatusStrip1, &StatusStrip::noticeClicked, m_follower, [this](StatusStrip::Topic topic) {
        if (topic == StatusStrip::Topic::Follow)
            m_follower->resume();
    });
    new SendersNotice(m_engine->senders(), StatusStrip1, this);
}

// Lines the reception could not keep up with are counted, never lost silently.
void TForm1::IdSyslogServer1Overload(quint64 lost)
{
    StatusStrip1->setNotice(StatusStrip::Topic::Overload, Syslog::overloadLossText(lost));
    CoolTrayIcon1MouseMove();
}

// Qt reports no mouse movement over a tray icon, so the tooltip is rebuilt
// whenever the line count or the public IP changes and when the icon is shown.
void TForm1::CoolTrayIcon1MouseMove()
{
    QString hint =
        QString::asprintf("Entries: %d %sYour IP: %s", ListBox1->lineCount(), "\r\n", FMyIP().constData());
    if (const quint64 lost = m_engine->listener()->lostToOverload())
        hint += QStringLiteral("\r\n") + Syslog::overloadLossText(lost);
    CoolTrayIcon1->setHint(hint);
}

// A burst of lines rebuilds the tooltip once, on the next pass of the event loop.
void TForm1::scheduleTrayHint()
{
    if (m_trayHintPending)
        return;
    m_trayHintPending = true;
    QTimer::singleShot(0, this, [this] {
        m_trayHintPending = false;
        CoolTrayIcon1MouseMove();
    });
}

} // namespace Window
