#include "syslog/reception.h"

#include "syslog/dailylog.h"
#include "syslog/listener.h"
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
    if (!saving)
        m_dailyLog->close();
}

bool Reception::isSaving() const
{
    return m_saving;
}

// Only the lines that are whole in the daily file go on. A failed write throws,
// and the listener drops the rest of the batch.
void Reception::handleBatch(const std::vector<SyslogMessage> &messages)
{
    const QDateTime now = m_clock();
    const QByteArray &stamp = timeStamp(now);
    QList<QByteArray> lines;
    lines.reserve(qsizetype(messages.size()));
    for (const SyslogMessage &message : messages)
        lines.append(composeLogLine(stamp, message));

    if (m_saving) {
        const qsizetype saved = m_dailyLog->WriteDailyLog(now.date(), lines);
        lines.resize(saved);
    }
    if (!lines.isEmpty())
        Q_EMIT linesReceived(lines);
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
