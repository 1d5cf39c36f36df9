// The alert history in the window: "Alert history…" in the list's pop-up
// menu and the tray menu, and "N alerts" in the status strip for the alerts
// not yet seen there (a click opens the history; while it shows, every alert
// counts as seen). Also the keys of the menus' main commands.
#include "alertview/alerthistorywindow.h"
#include "commands/viewermenu.h"
#include "engine/alerthistory.h"
#include "engine/core.h"
#include "settings/settingskeys.h"
#include "window/Unit1.h"
#include "window/parts/placement.h"
#include "window/parts/statusstrip.h"

#include <QAction>
#include <QMenu>

namespace Window {

namespace {

// "1 alert", "3 alerts"
QString alertCountText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 alert") : QStringLiteral("%1 alerts").arg(count);
}

} // namespace

void TForm1::createAlertActions()
{
    const auto addItem = [this](QMenu *menu, QAction *before, const char *name) {
        auto *action = new QAction(QStringLiteral("Alert history\u2026"), menu);
        action->setObjectName(QLatin1String(name));
        menu->insertAction(before, action);
        connectGuarded(action, &TForm1::AlertHistory1Click);
        return action;
    };
    // Each goes right after the menu's "Statistics…".
    const auto after = [](QMenu *menu, const char *name) {
        const QList<QAction *> actions = menu->actions();
        for (qsizetype i = 0; i + 1 < actions.size(); ++i) {
            if (actions[i]->objectName() == QLatin1String(name))
                return actions[i + 1];
        }
        return static_cast<QAction *>(nullptr);
    };
    addItem(PopupMenu1, after(PopupMenu1, "Statistics1"), "AlertHistory1");
    addItem(PopupMenu2, after(PopupMenu2, "Statistics2"), "AlertHistory2");
    assignShortcuts();
}

// The keys show in the list's pop-up menu and work anywhere in the window.
// None takes a key the list, the find bar or the fields use (Ctrl+C, Ctrl+F,
// F3, Ctrl+Shift+F, Ctrl+A, Ctrl+Z ...).
void TForm1::assignShortcuts()
{
    const QList<std::pair<const char *, QKeySequence>> keys = {
        {"OpenDay1", QKeySequence(QKeySequence::Open)},
        {"Statistics1", QKeySequence(Qt::CTRL | Qt::Key_T)},
        {"PortInfo1", Commands::portInfoKey()},
        {"AdvancedInfo1", Commands::advancedInfoKey()},
        {"AlertHistory1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)},
    };
    for (const auto &[name, key] : keys) {
        if (QAction *action = PopupMenu1->findChild<QAction *>(QLatin1String(name)))
            Commands::addWindowKey(this, action, key);
    }
}

void TForm1::connectAlertNotice()
{
    connect(m_engine->alertHistory(), &Engine::AlertHistory::entryAdded, StatusStrip1,
            [this] { showAlertNotice(); });
    connect(StatusStrip1, &StatusStrip::noticeClicked, this, [this](StatusStrip::Topic topic) {
        if (topic == StatusStrip::Topic::Alerts)
            AlertHistory1Click();
    });
}

void TForm1::showAlertNotice()
{
    const qint64 total = m_engine->alertHistory()->total();
    if (m_alertWindow && m_alertWindow->isVisible())
        m_alertsSeen = total;
    const qint64 unseen = total - m_alertsSeen;
    StatusStrip1->setNotice(
        StatusStrip::Topic::Alerts, unseen > 0 ? alertCountText(unseen) : QString(),
        QStringLiteral("Alerts since the alert history was last opened: a click opens it."));
}

AlertView::AlertHistoryWindow *TForm1::alertHistoryWindow()
{
    if (!m_alertWindow) {
        m_alertWindow = new AlertView::AlertHistoryWindow(m_engine->alertHistory(), this);
        rememberPlacement(m_alertWindow, m_engine->settings(), Settings::Keys::AlertWindowPlacement);
    }
    return m_alertWindow;
}

void TForm1::AlertHistory1Click()
{
    AlertView::AlertHistoryWindow *window = alertHistoryWindow();
    window->show();
    window->raise();
    window->activateWindow();
    showAlertNotice();
}

// An alert history still open when the program ends keeps its place too.
void TForm1::storeAlertWindowPlacement()
{
    if (m_alertWindow && m_alertWindow->isVisible())
        storePlacement(m_alertWindow, m_engine->settings(), Settings::Keys::AlertWindowPlacement);
}

} // namespace Window
