// The window's side of the Preferences dialog: it opens from the list's
// pop-up menu, the tray menu and Ctrl+Comma, and what it applies that the
// window shows itself (the colours, the compact view, the port-scan tick)
// comes back to the menus' ticks. And "Close to tray": the title bar's ×
// then goes where minimising goes, into the tray, while the Close button,
// the tray's "Close program" and a termination signal still end the program.
#include "engine/alerts.h"
#include "engine/core.h"
#include "preferences/preferencesdialog.h"
#include "settings/inisettings.h"
#include "settings/viewsettings.h"
#include "window/Unit1.h"

#include <QAction>
#include <QCloseEvent>

namespace Window {

void TForm1::Preferences1Click()
{
    // The dialog starts from what the list shows now, ticked in the menu
    // since corvane.ini was read.
    viewSettings().write(m_engine->settings());
    Preferences::PreferencesDialog dialog(*m_engine, this);
    connect(&dialog, &Preferences::PreferencesDialog::applied, this, &TForm1::takeAppliedPreferences);
    dialog.exec();
}

void TForm1::takeAppliedPreferences()
{
    const Settings::ViewSettings view = Settings::ViewSettings::read(m_engine->settings());
    m_coloursTick->setChecked(view.colours);
    CompactView1->setChecked(view.compactView);
    AlertOnPortScans1->setChecked(m_engine->alerts()->portScanAlerts());
}

// Only the title bar's × comes from the window system (a spontaneous
// event); where the desktop has no tray, minimising keeps the window on
// the taskbar, so it can always be brought back.
bool TForm1::hideToTrayInstead(QCloseEvent *event)
{
    if (!event->spontaneous() || m_endingOnSignal || !m_engine->settings().flag(Settings::Keys::CloseToTray))
        return false;
    event->ignore();
    showMinimized();
    return true;
}

} // namespace Window
