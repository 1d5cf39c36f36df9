#include "viewer/logfollower.h"

#include "viewer/loglistview.h"

#include <QLocale>
#include <QScrollBar>

namespace Viewer {

LogFollower::LogFollower(LogListView *view) : QObject(view), m_view(view)
{
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(250);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] { Q_EMIT noticeChanged(notice()); });

    QScrollBar *scroll = view->verticalScrollBar();
    // The range grows when the view lays out the new lines: that is the
    // moment to move, so the view moves as often as it lays out.
    connect(scroll, &QScrollBar::rangeChanged, this, [this] {
        if (m_following)
            scrollToNewest();
    });
    connect(scroll, &QScrollBar::actionTriggered, this, &LogFollower::userScrolled);
    connect(view, &LogListView::selectionChangedByUser, this, &LogFollower::userSelected);
    connect(view->model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { linesShown(last - first + 1); });
    connect(view->model(), &QAbstractItemModel::modelReset, this, [this] {
        if (m_following)
            scrollToNewest();
    });
}

bool LogFollower::isFollowing() const
{
    return m_following;
}

qint64 LogFollower::newLines() const
{
    return m_newLines;
}

QString LogFollower::notice() const
{
    if (m_following)
        return {};
    // Always with the English digit grouping, as the rest of the window speaks English.
    const QString count = QLocale(QLocale::English).toString(m_newLines);
    if (m_newLines == 0)
        return QStringLiteral("Paused: no new lines, End to follow");
    return m_newLines == 1 ? QStringLiteral("Paused: 1 new line, End to follow")
                           : QStringLiteral("Paused: %1 new lines, End to follow").arg(count);
}

void LogFollower::resume()
{
    m_following = true;
    m_newLines = 0;
    // Lays the view out first when new lines are still waiting for it.
    m_view->scrollToBottom();
    m_noticeTimer.stop();
    Q_EMIT noticeChanged(notice());
}

void LogFollower::pause()
{
    if (!m_following)
        return;
    m_following = false;
    m_newLines = 0;
    m_noticeTimer.stop();
    Q_EMIT noticeChanged(notice());
}

void LogFollower::linesShown(int count)
{
    if (m_following)
        return;
    m_newLines += count;
    announceSoon();
}

// The slider has already moved when the action is reported; the value follows.
void LogFollower::userScrolled()
{
    const QScrollBar *scroll = m_view->verticalScrollBar();
    if (scroll->sliderPosition() >= scroll->maximum())
        resume();
    else
        pause();
}

// Selecting the last line means following it; any other line pauses.
void LogFollower::userSelected()
{
    const int rows = m_view->model()->rowCount();
    if (rows > 0 && m_view->itemIndex() == rows - 1)
        resume();
    else
        pause();
}

void LogFollower::scrollToNewest()
{
    QScrollBar *scroll = m_view->verticalScrollBar();
    scroll->setValue(scroll->maximum());
}

void LogFollower::announceSoon()
{
    if (!m_noticeTimer.isActive())
        m_noticeTimer.start();
}

} // namespace Viewer
