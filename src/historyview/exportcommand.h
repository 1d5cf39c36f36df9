#pragma once

#include "common/regionaltime.h"
#include "history/export/exportwriter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QProgressDialog;
class QWidget;

namespace History {
class ExportJob;
}

// "Export…": the user picks a file and its form in a file dialog (lines as
// stored, CSV or JSON Lines, told apart by the chosen filter), then the lines
// are written on a thread of their own. A long export shows its progress in a
// dialog whose Cancel stops it; a file that cannot be written ends in the error
// box. Whatever ends the export, no half file is left under the chosen name.
namespace HistoryView {

class ExportCommand : public QObject
{
    Q_OBJECT

public:
    // Asks for the file over `window` (the dialog opens in `directory`, with
    // `name` as the suggested name) and starts writing; returns when the
    // dialog is answered, the export still running. Nothing is written when
    // the dialog is cancelled. The command deletes itself once it ends.
    static ExportCommand *run(QWidget *window, QList<QByteArray> lines, const QString &directory,
                              const QString &name, const Util::RegionalFormats &formats);

Q_SIGNALS:
    void finished(History::ExportEnd end);

private:
    ExportCommand(QWidget *window, QList<QByteArray> lines, Util::RegionalFormats formats);

    bool chooseFile(const QString &directory, const QString &name);
    void start();
    void end(History::ExportEnd result, const QString &error);

    QWidget *m_window;
    QList<QByteArray> m_lines;
    Util::RegionalFormats m_formats;
    QString m_path;
    History::ExportFormat m_format = History::ExportFormat::Stored;
    History::ExportJob *m_job = nullptr;
    QProgressDialog *m_progress = nullptr;
};

} // namespace HistoryView
