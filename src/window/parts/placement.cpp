/*
 * Saves and restores a top-level window's geometry as comma-separated settings text.
 * rememberPlacement restores once, through fromText and ontoScreens, then leaves a PlacementKeeper
 * child that calls storePlacement on every close event, which writes text() back. A value fromText
 * cannot read leaves the window untouched.
 */
#include "window/parts/placement.h"

#include "settings/inisettings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace Window {

namespace {

const QString maximizedWord = QStringLiteral("maximized");

// The window's title bar must stay within reach: this much of its top edge,
// and its top edge itself, on one screen.
constexpr int reachableWidth = 64;

QList<QRect> availableScreens()
{
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    return screens;
}

bool reachableOn(const QRect &rect, const QRect &screen)
{
    const QRect topEdge(rect.left(), rect.top(), rect.width(), 1);
    const QRect shared = topEdge.intersected(screen);
    // Measures the shared part of a one-pixel top edge: a window at x 1880, 800 wide, on a screen
    // spanning x 0 to 1919 shares 40 pixels, under 64, so it is not reachable there; a window
    // narrower than 64 needs its whole width on the screen.
    return !shared.isEmpty() && shared.width() >= std::min(reachableWidth, rect.width());
}

void restorePlacement(QWidget *window, const Settings::IniSettings &settings, const Settings::Key &key)
{
    const auto placement = Placement::fromText(settings.text(key));
    if (!placement)
        return;
    // The geometry is set before maximizing, so it becomes the normal geometry the window returns
    // to when restored.
    window->setGeometry(ontoScreens(placement->normal, availableScreens()));
    if (placement->maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

// Stores the placement as the user closes the window, the last moment it is
// known. (Not when it is hidden: windows are hidden as they are destroyed,
// when the settings may be gone.)
class PlacementKeeper : public QObject
{
public:
    PlacementKeeper(QWidget *window, Settings::IniSettings &settings, const Settings::Key &key)
        : QObject(window), m_window(window), m_settings(settings), m_key(key)
    {
        // Parented to the window, the keeper goes with it; the filter passes every event on, so
        // the close itself is never blocked.
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Close)
            storePlacement(m_window, m_settings, m_key);
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    Settings::IniSettings &m_settings;
    const Settings::Key m_key;
};

} // namespace

QString Placement::text() const
{
    QString value = QStringLiteral("%1,%2,%3,%4")
                        .arg(normal.x())
                        .arg(normal.y())
                        .arg(normal.width())
                        .arg(normal.height());
    if (maximized)
        value += QLatin1Char(',') + maximizedWord;
    return value;
}

std::optional<Placement> Placement::fromText(const QString &text)
{
    QStringList parts = text.split(QLatin1Char(','));
    Placement placement;
    // Only a fifth part equal to the word after trimming counts: "10,20,800,600,maximized" parses
    // as maximized, while a sixth part or another word fails the count of four.
    if (parts.size() == 5 && parts.last().trimmed() == maximizedWord) {
        placement.maximized = true;
        parts.removeLast();
    }
    if (parts.size() != 4)
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    placement.normal = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (placement.normal.width() <= 0 || placement.normal.height() <= 0)
        return std::nullopt;
    return placement;
}

QRect ontoScreens(const QRect &rect, const QList<QRect> &screens)
{
    if (screens.isEmpty())
        return rect;
    for (const QRect &screen : screens)
        if (reachableOn(rect, screen))
            return rect;
    const QRect &screen = screens.first();
    // boundedTo shrinks each side to the screen's: a 2500x1200 window sent onto a 1920x1040 screen
    // becomes 1920x1040, centred on it.
    QRect moved(QPoint(), rect.size().boundedTo(screen.size()));
    moved.moveCenter(screen.center());
    return moved;
}

void rememberPlacement(QWidget *window, Settings::IniSettings &settings, const Settings::Key &key)
{
    restorePlacement(window, settings, key);
    new PlacementKeeper(window, settings, key);
}

void storePlacement(const QWidget *window, Settings::IniSettings &settings, const Settings::Key &key)
{
    // A window never shown has no placement of its own to keep.
    if (!window->testAttribute(Qt::WA_WState_Created))
        return;
    // While the window is maximized or minimized, geometry() describes that state, so
    // normalGeometry supplies the size to return to.
    const QRect normal =
        window->isMaximized() || window->isMinimized() ? window->normalGeometry() : window->geometry();
    // fromText would reject an empty size on the next start, so none is stored.
    if (normal.isEmpty())
        return;
    settings.setValue(key, Placement{normal, window->isMaximized()}.text(),
                      Settings::IniSettings::Change::Memo);
}

} // namespace Window
