#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

class QMenu;
class QWidget;

// The tray icon CoolTrayIcon1 and its minimise-to-tray behaviour.
//
// While the main window is minimised it is hidden and the icon stands for it;
// a left click on the icon is reported as click() (the form brings the window
// back and removes the icon). While a modal box is open, minimising does not
// hide the window: the box would block the icon's clicks. Where the desktop
// offers no notification area,
// minimising only minimises: a hidden window without an icon could never be
// brought back.
//
// The icon talks to the system through TrayBackend, whose real implementation
// is a QSystemTrayIcon; the rules above it are tested without a desktop.
namespace Tray {

// The balloon icon kinds, with the values the shell's balloons use.
enum class BalloonKind
{
    None = 0,
    Information = 1,
    Warning = 2,
    Error = 3,
    OwnPicture = 4
};

class TrayBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isSystemTrayAvailable() const = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &toolTip) = 0;
    virtual void setContextMenu(QMenu *menu) = 0;
    virtual void setVisible(bool visible) = 0;
    // Shows a balloon at the icon in place of any balloon still showing. The
    // title and text are plain text and must show as they stand.
    virtual void showMessage(const QString &title, const QString &text, BalloonKind kind,
                             int milliseconds) = 0;

Q_SIGNALS:
    void activated(QSystemTrayIcon::ActivationReason reason);
};

class CoolTrayIcon : public QObject
{
    Q_OBJECT

public:
    using BalloonKind = Tray::BalloonKind;

    static constexpr int hintLength = 127;
    static constexpr int balloonTitleLength = 63;
    static constexpr int balloonTextLength = 255;

    explicit CoolTrayIcon(QObject *parent = nullptr);
    explicit CoolTrayIcon(std::unique_ptr<TrayBackend> backend, QObject *parent = nullptr);
    ~CoolTrayIcon() override;

    // IconList and IconIndex: an index past the last picture takes the last one.
    void setIconList(const QList<QIcon> &pictures);
    void setIconIndex(int index);
    int iconIndex() const;

    // IconVisible: whether the icon stands in the notification area.
    void setIconVisible(bool visible);
    bool iconVisible() const;

    void setMinimizeToTray(bool enabled);

    // PopupMenu: opened by a right press on the icon, at the mouse position.
    void setPopupMenu(QMenu *menu);
    QMenu *popupMenu() const;

    // Hint: the tooltip; its first 127 characters are shown, an empty one shows none.
    void setHint(const QString &hint);
    QString hint() const;

    // Shows a balloon at the icon: the title cut to 63 and the text to 255
    // characters, shown for `seconds`. Returns false, and shows nothing, while
    // the icon is not in the notification area.
    bool ShowBalloon(const QByteArray &title, const QByteArray &text, BalloonKind kind, int seconds);

    // Brings the main window back from the tray or from a minimised state.
    void ShowMainWindow();
    // Hides the main window together with its taskbar entry.
    void HideMainWindow();

    // The window whose minimising sends it to the tray.
    void attachMainWindow(QWidget *window);

Q_SIGNALS:
    // A left click on the icon; a double-click counts as one click.
    void click();
    // The icon is being added to the notification area; a slot that sets the
    // hint now has it shown with the icon.
    void iconShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleActivation(QSystemTrayIcon::ActivationReason reason);
    void moveToTray();
    QIcon currentPicture() const;

    std::unique_ptr<TrayBackend> m_backend;
    QPointer<QWidget> m_mainWindow;
    QPointer<QMenu> m_popupMenu;
    QList<QIcon> m_pictures;
    int m_iconIndex = 0;
    bool m_iconVisible = false;
    bool m_minimizeToTray = true;
    QString m_hint;
    QElapsedTimer m_lastClick;
};

} // namespace Tray
