#include "dayview/dayopener.h"

#include "commands/messagebox.h"
#include "common/workerwait.h"
#include "dayview/daywindow.h"
#include "settings/viewsettings.h"
#include "syslog/dailylogs.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>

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
                     Util::RegionalFormats formats)
    : m_window(window), m_programDir(std::move(programDir)), m_clock(std::move(clock)),
      m_formats(std::move(formats))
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
    const auto lines = Util::runOnWorker<QList<QByteArray>>([path] { return Syslog::readDailyLog(path); });
    if (!lines)
        return;
    auto *window = new DayWindow(path, *lines, commands, view, sites, m_window);
    window->show();
}

} // namespace DayView
