#include "tray/appicon.h"

#include <QImageReader>
#include <QPixmap>

// The pictures are compiled into this static library; a reference to their
// initialiser keeps the linker from dropping them. Q_INIT_RESOURCE must stand
// outside any namespace.
static void initApplicationIcon()
{
    Q_INIT_RESOURCE(appicon);
}

namespace Tray {

// Decoded by Qt's PNG reader alone, so no other image format plugin is loaded
// while the window opens. The window's icon goes to the window manager in
// every size it holds before the window maps; the sizes above 64 (which
// decode to more than all the others together) are left to the installed
// icon theme, which desktops take large icons from.
QIcon applicationIcon()
{
    initApplicationIcon();
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QImageReader reader(QStringLiteral(":/appicon/corvane-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

} // namespace Tray
