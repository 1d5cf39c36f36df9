#pragma once

#include <QIcon>

namespace Tray {

// The application's icon for its windows: the pictures installed as the icon
// "corvane" of the hicolor theme, built into the program.
QIcon applicationIcon();

} // namespace Tray
