#pragma once

#include <QIcon>

namespace App {

// The application's icon, for its windows: the installed icon theme's
// "corvane" where there is one, else the same pictures built into the program.
QIcon applicationIcon();

} // namespace App
