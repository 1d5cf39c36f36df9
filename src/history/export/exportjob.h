#pragma once

#include "history/export/exportwriter.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>

// An export on a thread of its own, so the window stays responsive while a
// million lines are written: it reports how far it got (for a progress bar)
// and can be cancelled.
namespace History {

class ExportJob : public QObject
{
    Q_OBJECT

public:
    explicit ExportJob(QObject *parent = nullptr);
    // Cancels a running export and waits for its thread, which stops after
    // the chunk it is writing.
    ~ExportJob() override;

    // Starts writing `lines`; one job runs one export at a time.
    void start(QList<QByteArray> lines, QString path, ExportFormat format, Util::RegionalFormats formats);
    // Asks the running export to stop; finished() follows once its scratch
    // file is gone (or, when the file was already complete, with Written).
    void cancel();
    bool isRunning() const { return m_thread != nullptr; }

Q_SIGNALS:
    // At most every 100 ms while the export runs.
    void progressed(qsizetype linesDone, qsizetype linesTotal);
    // With Failed, `error` is the message for the user (the file could not
    // be written); otherwise it is empty.
    void finished(History::ExportEnd end, const QString &error);

private:
    void threadEnded(ExportEnd end, const QString &error);

    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace History

Q_DECLARE_METATYPE(History::ExportEnd)
