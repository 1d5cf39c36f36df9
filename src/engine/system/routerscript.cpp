#include "engine/system/routerscript.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace Engine::RouterScript {

QString path(const QString &programDirectory, const QString &scriptName)
{
    return QDir(programDirectory).filePath(scriptName);
}

bool exists(const QString &path)
{
    return QFileInfo(path).isFile();
}

void start(const QString &path, const QStringList &arguments)
{
    // Whether the start succeeded is of no interest: a script that cannot run
    // is not reported.
    if (QFileInfo(path).isExecutable())
        QProcess::startDetached(path, arguments);
    else
        QProcess::startDetached(QStringLiteral("/bin/sh"), QStringList{path} + arguments);
}

} // namespace Engine::RouterScript
