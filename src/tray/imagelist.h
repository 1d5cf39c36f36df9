#pragma once

#include <QIcon>
#include <QList>

// ImageList1: the tray icon's pictures, 16 x 16 with transparency (and 32 x 32
// for high-density screens). The online picture is the window's icon too.
namespace Tray {

enum TrayPicture
{
    OnlinePicture = 0,  // a dark-grey router box with coloured indicator lights
    OfflinePicture = 1, // a white warning triangle with a red border
};

QList<QIcon> ImageList1();

} // namespace Tray
