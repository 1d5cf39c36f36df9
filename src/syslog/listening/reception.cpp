#include "syslog/listening/reception.h"

#include "common/error.h"
#include "syslog/dailylog.h"
#include "syslog/listening/listener.h"
#include "syslog/logline.h"

namespace Syslog {

Reception::Reception(quint16 port, QString programDir, Clock clock, Util::RegionalFormats formats,
                     QObject *parent)
    : QObject(parent), m_clock(std::move(clock)), m_formats(std::move(formats)),
      m_dailyLog(std::make_unique<DailyLog>(std::move(programDir)))
{
    m_listener = new SyslogListener(
        port, [this](const std::vector<SyslogMessage> &messages) { handleBatch(messages); }, this);
    m_listener->setObjectName(QStringLiteral("IdSyslogServer1"));
    // The year the time stamps are checked against comes from the same clock
    // (which reads the local time once a second, not once per datagram).
    m_listener->setYearSource([this] { return m_clock().date().year(); });
}

Reception::~Reception() = default;

SyslogListener *Reception::listener() const
{
    return m_listener;
}

void Reception::setSaving(bool saving)
{
    m_saving = saving;
    // The daily log file stays open only while saving is on.
    if (!saving) {
        m_dailyLog->close();
        setSavingFailure(QString());
    }
}

bool Reception::isSaving() const
{
    return m_saving;
}

// Every line goes on, also when the daily log file cannot take it: the reason
// is reported once when writing starts to fail, and cleared by the next write
// that succeeds.
void Reception::handleBatch(const std::vector<SyslogMessage> &messages)
{
    const QDateTime now = m_clock();
    const QByteArray &stamp = timeStamp(now);
    QList<QByteArray> lines;
    lines.reserve(qsizetype(messages.size()));
    for (const SyslogMessage &message : messages)
        lines.append(composeLogLine(stamp, message));

    if (m_saving) {
        try {
            m_dailyLog->WriteDailyLog(now.date(), lines);
            setSavingFailure(QString());
        } catch (const Util::Error &error) {
            setSavingFailure(error.message());
        }
    }
    if (!lines.isEmpty())
        Q_EMIT linesReceived(lines);
}

void Reception::setSavingFailure(const QString &reason)
{
    if (reason == m_savingFailure)
        return;
    m_savingFailure = reason;
    Q_EMIT savingFailureChanged(reason);
}

// Compared by date and time of day: comparing local QDateTimes converts them to
// UTC, which costs as much as the stamp itself.
const QByteArray &Reception::timeStamp(const QDateTime &now)
{
    if (now.date() != m_stampDate || now.time() != m_stampTime || m_stamp.isEmpty()) {
        m_stamp = LogTimeStamp(now, m_formats);
        m_stampDate = now.date();
        m_stampTime = now.time();
    }
    return m_stamp;
}

} // namespace Syslog
