/*
 * Runs exportLines on a low-priority QThread and reports back to the job's own thread through
 * queued calls. The progress callback posts progressed() at most once every ProgressMilliseconds,
 * and returns false once the shared cancel flag is set. The export's end, or the message of any
 * exception it threw, goes to threadEnded. That function joins the thread, clears m_thread so
 * isRunning turns false, and emits finished().
 */
#include "history/export/exportjob.h"

#include "common/error.h"

#include <QElapsedTimer>

namespace History {

namespace {

constexpr qint64 ProgressMilliseconds = 100;

} // namespace

ExportJob::ExportJob(QObject *parent) : QObject(parent) {}

ExportJob::~ExportJob()
{
    // The thread's lambda uses `this`, so the job must not be destroyed before the thread returns.
    if (m_thread) {
        m_cancel->store(true);
        m_thread->wait();
    }
}

void ExportJob::start(QList<QByteArray> lines, QString path, ExportFormat format,
                      Util::RegionalFormats formats)
{
    // A second start while an export is running is ignored.
    if (m_thread)
        return;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const qsizetype total = lines.size();
    m_thread.reset(QThread::create([this, cancel = m_cancel, lines = std::move(lines), path = std::move(path),
                                    format, formats = std::move(formats), total] {
        QElapsedTimer sinceReport;
        sinceReport.start();
        const auto progress = [&](qsizetype done) {
            if (sinceReport.elapsed() >= ProgressMilliseconds) {
                sinceReport.restart();
                QMetaObject::invokeMethod(
                    this, [this, done, total] { Q_EMIT progressed(done, total); }, Qt::QueuedConnection);
            }
            return !cancel->load();
        };
        ExportEnd end = ExportEnd::Cancelled;
        QString error;
        // Exceptions never leave the thread: the failure goes back as its message.
        try {
            end = exportLines(lines, path, format, formats, progress);
        } catch (...) {
            end = ExportEnd::Failed;
            error = Util::currentExceptionMessage();
        }
        QMetaObject::invokeMethod(
            this, [this, end, error] { threadEnded(end, error); }, Qt::QueuedConnection);
    }));
    m_thread->setObjectName(QStringLiteral("corvane-export"));
    m_thread->start(QThread::LowPriority);
}

void ExportJob::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
}

void ExportJob::threadEnded(ExportEnd end, const QString &error)
{
    // The thread has already queued this call as its last step, so this wait only ensures it has
    // returned before the QThread is deleted.
    m_thread->wait();
    m_thread.reset();
    Q_EMIT finished(end, error);
}

} // namespace History
