#include "common/programdir.h"

#include "common/error.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <climits>
#include <unistd.h>

namespace Util {

namespace {

bool isWritableDirectory(const QString &path)
{
    return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

} // namespace

QString executableDirectory()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return QFileInfo(QStringLiteral(".")).absoluteFilePath();
    return QFileInfo(QString::fromLocal8Bit(path, length)).absolutePath();
}

QString userDataDirectory()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/corvane"));
}

QString chooseProgramDirectory(const QString &explicitDirectory, const QString &executableDirectory,
                               const QString &userDataDirectory)
{
    if (!explicitDirectory.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(explicitDirectory));
    if (isWritableDirectory(executableDirectory) && !isInstalledCopy(executableDirectory))
        return executableDirectory;
    return userDataDirectory;
}

QString programDirectory(const QString &explicitDirectory)
{
    const QString directory =
        chooseProgramDirectory(explicitDirectory, executableDirectory(), userDataDirectory());
    if (!QFileInfo(directory).isDir() && !QDir().mkpath(directory))
        throw Error(QStringLiteral("Cannot create directory \"%1\".").arg(directory));
    return directory;
}

QString portTableFile(const QString &programDirectory, const QString &installedDataDirectory)
{
    const QString beside = QDir(programDirectory).filePath(QStringLiteral("port.csv"));
    if (QFileInfo::exists(beside))
        return beside;
    return QDir(installedDataDirectory).filePath(QStringLiteral("port.csv"));
}

QString portTableFile(const QString &programDirectory)
{
    return portTableFile(programDirectory, installedDataDirectory());
}

QString installedDataDirectory(const QString &executableDirectory)
{
    return QDir::cleanPath(executableDirectory + QLatin1Char('/') +
                           QStringLiteral(CORVANE_RELATIVE_DATA_DIR));
}

QString installedDataDirectory()
{
    return installedDataDirectory(executableDirectory());
}

bool isInstalledCopy(const QString &executableDirectory)
{
    return QFileInfo(QDir(installedDataDirectory(executableDirectory)).filePath(QStringLiteral("port.csv")))
        .isFile();
}

} // namespace Util
