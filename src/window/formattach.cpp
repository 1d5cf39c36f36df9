// The window attached to a running Corvane (the service) instead of
// receiving: the same controls and settings as a window that receives, so a
// close writes config.cfg and corvane.ini back as they were, but the lines,
// status and alerts come from that run's feed, and "Open day" offers that
// run's daily files (the service's are readable by its group).
#include "commands/errorbox.h"
#include "dayview/dayopener.h"
#include "engine/core.h"
#include "settings/settingsfile.h"
#include "window/Unit1.h"
#include "window/attachedview.h"

namespace Window {

void TForm1::attachTo(const QString &feedPath, std::chrono::milliseconds retryInterval)
{
    const QStringList settingsProblems = m_engine->loadSettings();
    applyViewSettings();
    applyConfigFile(Settings::readConfigFile(m_engine->programFile(QStringLiteral("config.cfg"))));
    fillCheckSiteList(Settings::readCheckSiteList(m_engine->programFile(QStringLiteral("MY_IP.txt"))));
    setWindowTitle(AttachedView::windowTitle(feedPath));
    m_attachedView = new AttachedView(feedPath, m_engine, StatusStrip1, retryInterval, this);
    // "Open day" shows the days of the run the window shows.
    connect(m_attachedView, &AttachedView::runDirectoryKnown, this,
            [this](const QString &programDir) { m_dayOpener->setProgramDir(programDir); });
    m_attachedView->start();
    if (!settingsProblems.isEmpty())
        Commands::showErrorBox(settingsProblems.join(QStringLiteral("\n\n")), this);
}

} // namespace Window
