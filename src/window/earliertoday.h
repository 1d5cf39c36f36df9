#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

// Today's lines from before this start: the list starts empty, but today's
// daily file may already hold lines from an earlier run. Their extent is
// taken before the listener starts, so lines received afterwards (which the
// file gains as well) are never counted or loaded twice. Counting runs on a
// thread of its own; loading waits for a worker while reception goes on.
namespace Window {

class EarlierToday : public QObject
{
    Q_OBJECT

public:
    // Notes how much of the daily file at `path` there is now.
    EarlierToday(QString path, QObject *parent = nullptr);
    // Waits for a count still running.
    ~EarlierToday() override;

    // Counts the lines, once; counted() follows, also with 0.
    void count();
    // A job (for a worker) that reads the lines, each without its line end,
    // and throws Util::Error naming the file when it cannot read them.
    std::function<QList<QByteArray>()> reading() const;

    // The offer for the status strip: "Earlier today: 12,345 lines — show".
    static QString noticeText(qint64 lines);

Q_SIGNALS:
    void counted(qint64 lines);

private:
    QString m_path;
    qint64 m_bytes = 0;
    std::unique_ptr<QThread> m_counter;
};

} // namespace Window
