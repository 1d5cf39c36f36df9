#include "tray/trayicon.h"

#include "common/displaytext.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace Tray {

namespace {

// Whether Qt hands balloons to the desktop's notification server: it does
// where a StatusNotifier host shows the icon, and that server reads the body
// as markup. Qt's own balloon, at an icon embedded in an X tray, shows plain
// text. Asked the way Qt asks when it picks the kind of icon.
bool balloonsGoToNotificationServer()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierWatcher")
         << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage &&
           reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

// The system side: a QSystemTrayIcon.
class SystemTrayBackend : public TrayBackend
{
public:
    SystemTrayBackend() { connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayBackend::activated); }

    bool isSystemTrayAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void setIcon(const QIcon &icon) override { m_icon.setIcon(icon); }
    void setToolTip(const QString &toolTip) override { m_icon.setToolTip(toolTip); }
    void setContextMenu(QMenu *menu) override { m_icon.setContextMenu(menu); }
    void setVisible(bool visible) override { m_icon.setVisible(visible); }

    void showMessage(const QString &title, const QString &plainText, BalloonKind kind,
                     int milliseconds) override
    {
        if (!m_markupAsked) {
            m_markupAsked = true;
            m_markup = balloonsGoToNotificationServer();
        }
        // The text is the router's: escaped, it shows as it stands.
        const QString text = m_markup ? plainText.toHtmlEscaped() : plainText;
        switch (kind) {
        case BalloonKind::None:
            m_icon.showMessage(title, text, QSystemTrayIcon::NoIcon, milliseconds);
            break;
        case BalloonKind::Information:
            m_icon.showMessage(title, text, QSystemTrayIcon::Information, milliseconds);
            break;
        case BalloonKind::Warning:
            m_icon.showMessage(title, text, QSystemTrayIcon::Warning, milliseconds);
            break;
        case BalloonKind::Error:
            m_icon.showMessage(title, text, QSystemTrayIcon::Critical, milliseconds);
            break;
        case BalloonKind::OwnPicture:
            m_icon.showMessage(title, text, m_icon.icon(), milliseconds);
            break;
        }
    }

private:
    QSystemTrayIcon m_icon;
    bool m_markupAsked = false;
    bool m_markup = false;
};

// The first `length` bytes as balloon text. Where the whole text is UTF-8,
// a character cut in half at the end is dropped rather than turning the rest
// into Latin-1.
QString balloonText(const QByteArray &text, int length)
{
    QByteArrayView cut = QByteArrayView(text).first(std::min(qsizetype(length), text.size()));
    if (text.isValidUtf8()) {
        while (!cut.isValidUtf8())
            cut.chop(1);
    }
    return Util::displayMultiLineText(cut);
}

} // namespace

CoolTrayIcon::CoolTrayIcon(QObject *parent) : CoolTrayIcon(std::make_unique<SystemTrayBackend>(), parent) {}

CoolTrayIcon::CoolTrayIcon(std::unique_ptr<TrayBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
    connect(m_backend.get(), &TrayBackend::activated, this, &CoolTrayIcon::handleActivation);
}

CoolTrayIcon::~CoolTrayIcon()
{
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
}

void CoolTrayIcon::setIconList(const QList<QIcon> &pictures)
{
    m_pictures = pictures;
    m_backend->setIcon(currentPicture());
}

void CoolTrayIcon::setIconIndex(int index)
{
    m_iconIndex = std::min(index, int(m_pictures.size()) - 1);
    m_backend->setIcon(currentPicture());
}

int CoolTrayIcon::iconIndex() const
{
    return m_iconIndex;
}

QIcon CoolTrayIcon::currentPicture() const
{
    return m_pictures.value(m_iconIndex);
}

void CoolTrayIcon::setIconVisible(bool visible)
{
    if (visible == m_iconVisible)
        return;
    m_iconVisible = visible;
    if (visible) {
        // A click on a freshly added icon is never the second half of a double-click.
        m_lastClick.invalidate();
        Q_EMIT iconShown();
    }
    m_backend->setVisible(visible);
}

bool CoolTrayIcon::iconVisible() const
{
    return m_iconVisible;
}

void CoolTrayIcon::setMinimizeToTray(bool enabled)
{
    m_minimizeToTray = enabled;
}

void CoolTrayIcon::setPopupMenu(QMenu *menu)
{
    m_popupMenu = menu;
    m_backend->setContextMenu(menu);
}

QMenu *CoolTrayIcon::popupMenu() const
{
    return m_popupMenu;
}

void CoolTrayIcon::setHint(const QString &hint)
{
    m_hint = hint;
    m_backend->setToolTip(hint.left(hintLength));
}

QString CoolTrayIcon::hint() const
{
    return m_hint;
}

bool CoolTrayIcon::ShowBalloon(const QByteArray &title, const QByteArray &text, BalloonKind kind, int seconds)
{
    if (!m_iconVisible || !m_backend->isSystemTrayAvailable())
        return false;
    const qint64 milliseconds =
        std::clamp<qint64>(qint64(seconds) * 1000, 0, std::numeric_limits<int>::max());
    m_backend->showMessage(balloonText(title, balloonTitleLength), balloonText(text, balloonTextLength), kind,
                           int(milliseconds));
    return true;
}

void CoolTrayIcon::ShowMainWindow()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void CoolTrayIcon::HideMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->hide();
}

void CoolTrayIcon::attachMainWindow(QWidget *window)
{
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
    m_mainWindow = window;
    if (window)
        window->installEventFilter(this);
}

// Every way of minimising (button, system menu, window manager) ends in a
// state change. The window is hidden once the change is through, not in the
// middle of it.
bool CoolTrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainWindow && event->type() == QEvent::WindowStateChange && m_minimizeToTray &&
        m_mainWindow->isMinimized() && m_backend->isSystemTrayAvailable()) {
        QMetaObject::invokeMethod(this, &CoolTrayIcon::moveToTray, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

// A modal box open over the window blocks the icon's clicks, so a window
// hidden in the tray then could never come back: it stays, and its box keeps
// the focus.
void CoolTrayIcon::moveToTray()
{
    if (!m_mainWindow || !m_mainWindow->isMinimized())
        return;
    if (QWidget *modal = QApplication::activeModalWidget()) {
        ShowMainWindow();
        modal->raise();
        modal->activateWindow();
        return;
    }
    HideMainWindow();
    setIconVisible(true);
}

// Depending on the platform a double-click arrives as Trigger then
// DoubleClick, or as two Triggers; either way it is one click.
void CoolTrayIcon::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (m_lastClick.isValid() &&
        m_lastClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval())
        return;
    m_lastClick.start();
    Q_EMIT click();
}

} // namespace Tray
