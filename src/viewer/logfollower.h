#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Keeps the newest line of the log list in view. While the list shows its
// last line (and at start) every new line scrolls into view; scrolling up or
// selecting a line pauses that, and the lines that arrive meanwhile are
// counted. Scrolling back to the end, selecting the last line (End, Ctrl+End)
// or resume() follows again. The view moves only when its scroll range
// changes, which the list already limits to a few times a second under a
// flood; the notice text is refreshed at most four times a second.
namespace Viewer {

class LogListView;

class LogFollower : public QObject
{
    Q_OBJECT

public:
    explicit LogFollower(LogListView *view);

    bool isFollowing() const;
    // Lines shown in the list since following paused.
    qint64 newLines() const;
    // "Paused: 1,234 new lines, End to follow" while paused, else empty.
    QString notice() const;

    void resume();

Q_SIGNALS:
    // The notice text changed (emitted at most every 250 ms while lines arrive).
    void noticeChanged(const QString &text);

private:
    void pause();
    void linesShown(int count);
    void userScrolled();
    void userSelected();
    void scrollToNewest();
    void announceSoon();

    LogListView *m_view;
    bool m_following = true;
    qint64 m_newLines = 0;
    QTimer m_noticeTimer;
};

} // namespace Viewer
