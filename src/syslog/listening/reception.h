#pragma once

#include "common/regionaltime.h"
#include "syslog/message.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// The road of the datagrams after the listener, shared by the window and any
// other front end: every batch that arrived together becomes log lines with one
// time stamp, goes to the daily log file in one write while saving is on, and
// goes on through linesReceived(), in arrival order, also when the file could
// not take it (savingFailureChanged() tells why).
namespace Syslog {

class DailyLog;
class SyslogListener;

class Reception : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    Reception(quint16 port, QString programDir, Clock clock, Util::RegionalFormats formats,
              QObject *parent = nullptr);
    ~Reception() override;

    // The listener, to switch on and off; it throws what SyslogListener throws.
    SyslogListener *listener() const;

    // While saving is on, every line goes to the daily log file before it goes on.
    void setSaving(bool saving);
    bool isSaving() const;

Q_SIGNALS:
    // Delivered synchronously on the listener's thread (the UI thread).
    void linesReceived(const QList<QByteArray> &lines);
    // The daily log file could not take the last lines, for this reason ("No
    // space left on device"); empty once a write succeeds again or saving is
    // switched off. Emitted only when the reason changes.
    void savingFailureChanged(const QString &reason);

private:
    void handleBatch(const std::vector<SyslogMessage> &messages);
    const QByteArray &timeStamp(const QDateTime &now);
    void setSavingFailure(const QString &reason);

    Clock m_clock;
    Util::RegionalFormats m_formats;
    SyslogListener *m_listener = nullptr;
    std::unique_ptr<DailyLog> m_dailyLog;
    bool m_saving = false;
    QString m_savingFailure;
    // The time stamp of the last batch, reused while the second is the same.
    QDate m_stampDate;
    QTime m_stampTime;
    QByteArray m_stamp;
};

} // namespace Syslog
