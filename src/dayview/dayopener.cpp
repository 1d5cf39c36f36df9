#include "dayview/dayopener.h"

#include "commands/errorbox.h"
#include "commands/messagebox.h"
#include "common/workerwait.h"
#include "dayview/dayfile.h"
#include "dayview/daywindow.h"
#include "settings/viewsettings.h"
#include "syslog/dailylogs.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <optional>

namespace DayView {

namespace {

// The index of the chosen day, or -1 when the dialog was cancelled.
int chooseDay(QWidget *window, const QStringList &days)
{
    QInputDialog dialog(window);
    dialog.setObjectName(QStringLiteral("OpenDayDialog"));
    dialog.setWindowTitle(QStringLiteral("Open day"));
    dialog.setLabelText(QStringLiteral("Day:"));
    dialog.setComboBoxItems(days);
    dialog.setComboBoxEditable(false);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return int(days.indexOf(dialog.textValue()));
}

} // namespace

DayOpener::DayOpener(QWidget *window, QString programDir, std::function<QDateTime()> clock,
                     Util::RegionalFormats formats, std::function<void(QWidget *)> place)
    : m_window(window), m_programDir(std::move(programDir)), m_clock(std::move(clock)),
      m_formats(std::move(formats)), m_place(std::move(place))
{}

void DayOpener::open(const Commands::LineCommands &commands, const Settings::ViewSettings &view,
                     const Lookup::SiteBases &sites) const
{
    const QList<Syslog::DailyLogFile> files = Syslog::listDailyLogs(m_programDir, m_clock().date());
    if (files.isEmpty()) {
        Commands::MessageBox(
            QStringLiteral("No daily log files in %1")
                .arg(QDir::toNativeSeparators(QDir(m_programDir).filePath(QStringLiteral("logfiles")))),
            m_window)
            .exec();
        return;
    }
    QStringList days;
    for (const Syslog::DailyLogFile &file : files)
        days.append(
            QStringLiteral("%1  (%2)")
                .arg(QString::fromLocal8Bit(Util::formatMoment(file.date.startOfDay(), m_formats.shortDate)),
                     QFileInfo(file.path).fileName()));
    const int chosen = chooseDay(m_window, days);
    if (chosen < 0)
        return;
    const QString path = files.at(chosen).path;
    // A day that cannot be read ends in the error box here, so the error does
    // not unwind through the menu's own frames (QAction::activate), which are
    // built without clean-up for exceptions and would leak.
    std::optional<Viewer::LineStore> lines;
    Commands::guarded(
        [&] { lines = Util::runOnWorker<Viewer::LineStore>([path] { return readDayFile(path); }); });
    if (!lines)
        return;
    auto *window = new DayWindow(path, std::move(*lines), commands, view, sites, m_window);
    if (m_place)
        m_place(window);
    window->show();
}

} // namespace DayView
