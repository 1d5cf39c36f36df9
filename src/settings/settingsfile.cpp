#include "settings/settingsfile.h"

#include "common/error.h"
#include "common/regularfile.h"
#include "common/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Settings {

namespace {

QByteArray boolText(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

} // namespace

bool isTrueText(const QByteArray &line)
{
    // QByteArray::toUpper() changes the ASCII letters only.
    return line.toUpper() == "TRUE";
}

std::optional<SavedSettings> readConfigFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const QList<QByteArray> lines = Util::readTextLines(path);
    const auto line = [&lines](qsizetype index) {
        return Util::lineOrEmpty(lines, index);
    };
    SavedSettings settings;
    settings.defaultPort = line(0);
    settings.saveSyslog = isTrueText(line(1));
    settings.viewHint = isTrueText(line(2));
    settings.checkSite = line(3);
    settings.interval = line(4);
    settings.askMyIp = isTrueText(line(5));
    return settings;
}

QByteArray configFileContent(const SavedSettings &settings)
{
    const QList<QByteArray> lines = {settings.defaultPort,        boolText(settings.saveSyslog),
                                     boolText(settings.viewHint), settings.checkSite,
                                     settings.interval,           boolText(settings.askMyIp)};
    QByteArray content;
    for (const QByteArray &line : lines)
        content += line + "\r\n";
    return content;
}

namespace {

// config.cfg may be a link to the file kept elsewhere: the link stays, its
// target is written.
QString linkTarget(const QString &path)
{
    QString target = path;
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return target;
        target = info.symLinkTarget();
    }
    throw Util::cannotCreateFile(path, Util::systemErrorText(ELOOP));
}

// The new content goes to a scratch file beside the target that is renamed over
// it, so a failed write leaves the previous file whole.
void replaceWhole(const QString &shownPath, const QString &target, const QByteArray &content)
{
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw Util::cannotCreateFile(shownPath, file.errorString());
    // QSaveFile::commit() of Qt 6.4 reports success after its buffered write
    // failed (a full disk), so the flush is checked first.
    if (file.write(content) != content.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Util::cannotCreateFile(shownPath, reason);
    }
    if (!file.commit())
        throw Util::cannotCreateFile(shownPath, file.errorString());
}

// Truncates the target and writes it through its own descriptor: it keeps its
// owner and needs no write access to the directory. A failure midway leaves a
// damaged file, so this is the fallback only.
void writeInPlace(const QString &shownPath, const QString &target, const QByteArray &content)
{
    const int fd = Util::openRegularFile(target, O_WRONLY);
    const auto fail = [&](int error) {
        ::close(fd);
        return Util::cannotCreateFile(shownPath, Util::systemErrorText(error));
    };
    if (::ftruncate(fd, 0) != 0)
        throw fail(errno);
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t count = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw fail(errno);
        done += count;
    }
    if (::fsync(fd) != 0)
        throw fail(errno);
    if (::close(fd) != 0)
        throw Util::cannotCreateFile(shownPath, Util::systemErrorText(errno));
}

} // namespace

void writeConfigFile(const QString &path, const QByteArray &content)
{
    const QString target = linkTarget(path);
    struct stat status;
    const bool exists = ::stat(QFile::encodeName(target).constData(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode))
        throw Util::cannotCreateFile(path, QStringLiteral("It is not a regular file."));
    // A rename needs a writable directory, and it would hand another user's
    // file (say, one left by a run as root) to this user: such a file is
    // written in place.
    const QByteArray directory = QFile::encodeName(QFileInfo(target).absolutePath());
    const bool renameFits = ::faccessat(AT_FDCWD, directory.constData(), W_OK, AT_EACCESS) == 0 &&
                            (!exists || status.st_uid == ::geteuid());
    if (exists && !renameFits)
        writeInPlace(path, target, content);
    else
        replaceWhole(path, target, content);
}

std::optional<ProxyLines> readProxyFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const QList<QByteArray> lines = Util::readTextLines(path);
    return ProxyLines{Util::lineOrEmpty(lines, 0), Util::lineOrEmpty(lines, 1)};
}

QList<QByteArray> readCheckSiteList(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    return Util::readTextLines(path);
}

} // namespace Settings
