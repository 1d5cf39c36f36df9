// The status strip's notices and the tray icon's tooltip: whether the
// window receives and at what rate, lines not saved or lost, the list's
// follow state, the senders, a live feed that cannot be served and the oldest
// lines that left the list; the line count and the public IP.
#include "engine/core.h"
#include "engine/receivingnotice.h"
#include "engine/streamreception.h"
#include "syslog/listening/listener.h"
#include "syslog/listening/reception.h"
#include "tray/trayicon.h"
#include "viewer/logfollower.h"
#include "viewer/loglistmodel.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"
#include "window/parts/sendersnotice.h"
#include "window/parts/statusstrip.h"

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
    connect(m_engine, &Engine::Core::feedProblem, StatusStrip1,
            [this](const QString &reason) { StatusStrip1->setNotice(StatusStrip::Topic::Feed, reason); });
    connect(m_engine->streams(), &Engine::StreamReception::noticesChanged, StatusStrip1,
            [this](const QStringList &notices) {
                StatusStrip1->setNotice(StatusStrip::Topic::Streams, notices.join(QStringLiteral("; ")));
            });
    connect(ListBox1->logModel(), &Viewer::LogListModel::oldestLinesDropped, StatusStrip1,
            [this] { showOlderLinesNotice(); });
}

// The list keeps what fits its memory budget; the oldest lines that leave it
// are still in the daily files while saving works, else they are gone.
void TForm1::showOlderLinesNotice()
{
    QString text = QStringLiteral("Older lines are in the daily files");
    if (!m_engine->reception()->isSaving())
        text = QStringLiteral("Older lines are gone (Save syslog is off)");
    else if (!StatusStrip1->notice(StatusStrip::Topic::DailyLog).isEmpty())
        text = QStringLiteral("Older lines are gone (not saved to logfiles)");
    const QString budget =
        QStringLiteral("The list keeps at most %1 MiB of lines (ListMaxMiB in corvane.ini); "
                       "the oldest lines left it.")
            .arg(ListBox1->logModel()->memoryBudget() >> 20);
    StatusStrip1->setNotice(StatusStrip::Topic::ListLimit, text, budget);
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
