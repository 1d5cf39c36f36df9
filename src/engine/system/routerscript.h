#pragma once

#include <QString>
#include <QStringList>

// The router scripts connect.cmd and disconnect.cmd, which the user places
// beside the program. The program knows nothing of their content: it only
// looks whether one is there and starts it without waiting for it.
namespace Engine::RouterScript {

// The script's path in the program directory.
QString path(const QString &programDirectory, const QString &scriptName);

// Whether a regular file stands at `path`; a directory of that name does not count.
bool exists(const QString &path);

// Starts the script on its own, in the program's current directory, without
// waiting and without looking at the outcome: an executable file runs
// directly, any other file is run by /bin/sh. The path goes to the program as
// an argument, never into a command line; so do `arguments`, which reach the
// script as $1, $2 ... exactly as given.
void start(const QString &path, const QStringList &arguments = {});

} // namespace Engine::RouterScript
