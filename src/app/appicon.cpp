/*
 * Builds the application icon from the theme when the theme has one, and otherwise from built-in
 * PNGs, one per size.
 */
#include "app/appicon.h"

namespace App {

QIcon applicationIcon()
{
    QIcon builtIn;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/appicon/corvane-%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("corvane"), builtIn);
}

} // namespace App
