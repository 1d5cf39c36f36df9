#pragma once

#include <QWidget>

class QLabel;

// The strip under the window's panels: short, non-modal notices side by side,
// one place per topic, each hidden while it has no text. Notices are plain text
// (they may quote outside text, such as an error from the file system); a click
// on one is reported, so a notice can offer an action ("End to follow"). The
// strip never widens the window: a notice that does not fit is cut short,
// whole in its tooltip.
namespace Window {

class StatusStrip : public QWidget
{
    Q_OBJECT

public:
    enum class Topic
    {
        Receiving, // whether the listener receives, and the rate
        Follow,    // the list's follow state
        DailyLog,  // a daily log file that cannot be written
        Overload,  // lines lost because reception could not keep up
        Senders,   // datagrams from senders that are not allowed
        Feed,      // the live feed attached to (there, gone, back), or the own one not served
        Streams,   // trouble with syslog over TCP and TLS: frames cut, connections refused
        ListLimit, // the oldest lines left the list (its memory budget)
        // Today's lines from before this start, offered for the list.
        EarlierToday,
        Alerts, // alerts not yet seen in the alert history
    };
    Q_ENUM(Topic)

    explicit StatusStrip(QWidget *parent = nullptr);

    // Shows `text` (empty hides the notice) with an optional tooltip.
    void setNotice(Topic topic, const QString &text, const QString &toolTip = QString());
    QString notice(Topic topic) const;

Q_SIGNALS:
    void noticeClicked(Window::StatusStrip::Topic topic);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *label(Topic topic) const;
    void showSeparators();
};

} // namespace Window
