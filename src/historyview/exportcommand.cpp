/*
 * Runs an export of a list of lines: a save dialog picks path and form, then an ExportJob writes
 * them while a window-modal progress dialog follows its count. run calls chooseFile and, only when
 * a file was chosen, start; the job's finished signal leads to end, which closes the progress,
 * emits finished, shows the error box on failure and deletes the command.
 */
#include "historyview/exportcommand.h"

#include "commands/errorbox.h"
#include "history/export/exportjob.h"

#include <QDir>
#include <QFileDialog>
#include <QProgressDialog>
#include <array>

namespace HistoryView {

namespace {

// A long export shows its progress after this long; a short one never does.
constexpr int ProgressDelayMs = 400;

struct FormChoice
{
    const char *filter;
    const char *suffix;
    History::ExportFormat format;
};

// The dialog's filter order; the first entry is the default form and the fallback for an unknown
// filter.
const std::array<FormChoice, 3> FormChoices{{
    {"Lines as stored (*.txt)", "txt", History::ExportFormat::Stored},
    {"CSV (*.csv)", "csv", History::ExportFormat::Csv},
    {"JSON Lines (*.jsonl)", "jsonl", History::ExportFormat::JsonLines},
}};

const FormChoice &formOfFilter(const QString &filter)
{
    for (const FormChoice &choice : FormChoices) {
        if (filter == QLatin1String(choice.filter))
            return choice;
    }
    return FormChoices.front();
}

} // namespace

ExportCommand::ExportCommand(QWidget *window, QList<QByteArray> lines, Util::RegionalFormats formats)
    : QObject(window), m_window(window), m_lines(std::move(lines)), m_formats(std::move(formats))
{}

ExportCommand *ExportCommand::run(QWidget *window, QList<QByteArray> lines, const QString &directory,
                                  const QString &name, const Util::RegionalFormats &formats)
{
    // Parented to the window, so it is also destroyed with the window.
    auto *command = new ExportCommand(window, std::move(lines), formats);
    if (!command->chooseFile(directory, name)) {
        command->deleteLater();
        return nullptr;
    }
    command->start();
    return command;
}

bool ExportCommand::chooseFile(const QString &directory, const QString &name)
{
    QFileDialog dialog(m_window, QStringLiteral("Export %1 lines").arg(QLocale().toString(m_lines.size())));
    dialog.setObjectName(QStringLiteral("ExportFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const FormChoice &choice : FormChoices)
        filters.append(QLatin1String(choice.filter));
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(QLatin1String(FormChoices.front().suffix));
    // Keeps the default suffix in step with the chosen filter, so a name typed without one gets
    // its form's suffix, e.g. "log" under the CSV filter is saved as log.csv.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(QLatin1String(formOfFilter(filter).suffix));
    });
    dialog.setDirectory(directory);
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    m_path = dialog.selectedFiles().constFirst();
    m_format = formOfFilter(dialog.selectedNameFilter()).format;
    return true;
}

void ExportCommand::start()
{
    m_progress = new QProgressDialog(
        QStringLiteral("Exporting to %1\u2026").arg(QDir::toNativeSeparators(m_path)),
        QStringLiteral("Cancel"), 0, int(qMin<qsizetype>(m_lines.size(), INT_MAX)), m_window);
    m_progress->setObjectName(QStringLiteral("ExportProgress"));
    m_progress->setWindowTitle(QStringLiteral("Export"));
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(ProgressDelayMs);
    // With these off, reaching the maximum neither hides nor resets the dialog; end closes it when
    // the job finishes.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setValue(0);

    m_job = new History::ExportJob(this);
    connect(m_job, &History::ExportJob::progressed, m_progress, [this](qsizetype done, qsizetype) {
        m_progress->setValue(int(qMin<qsizetype>(done, m_progress->maximum())));
    });
    connect(m_progress, &QProgressDialog::canceled, m_job, &History::ExportJob::cancel);
    connect(m_job, &History::ExportJob::finished, this, &ExportCommand::end);
    // m_lines is empty after this move.
    m_job->start(std::move(m_lines), m_path, m_format, m_formats);
}

void ExportCommand::end(History::ExportEnd result, const QString &error)
{
    m_progress->close();
    m_progress->deleteLater();
    Q_EMIT finished(result);
    if (result == History::ExportEnd::Failed)
        Commands::showErrorBox(error, m_window);
    // The command is gone after this, so receivers of finished must not keep its pointer.
    deleteLater();
}

} // namespace HistoryView
