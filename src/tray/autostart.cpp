/*
 * Builds a desktop entry that starts this program at log-in, and writes or removes it in the
 * user's autostart directory. Each argument of the command is quoted for the Exec key, and the
 * joined line is then escaped as a string value. The menu item never stores its own state: it
 * reads whether the entry file exists, both when it is added and whenever the menu opens. Ticking
 * it writes or removes that file.
 */
#include "tray/autostart.h"

#include "commands/errorbox.h"
#include "common/error.h"
#include "settings/settingsfile.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

namespace Tray {

namespace {

// Characters that oblige an argument of Exec to be quoted.
const QByteArray reservedCharacters = QByteArrayLiteral(" \t\n\"'\\><~|&;$*?#()`");

// Percent signs are doubled first, since Exec treats % as the start of a field code. Example:
// $HOME holds a reserved character, so it becomes "\$HOME" in double quotes.
QByteArray quoteExecArgument(const QByteArray &argument)
{
    QByteArray value = argument;
    value.replace('%', "%%");
    // An empty argument is quoted as "", so it still counts as an argument.
    bool needsQuotes = value.isEmpty();
    for (const char character : value)
        needsQuotes = needsQuotes || reservedCharacters.contains(character);
    if (!needsQuotes)
        return value;
    QByteArray quoted = "\"";
    for (const char character : value) {
        // Inside double quotes, only these four characters need a backslash.
        if (character == '"' || character == '`' || character == '$' || character == '\\')
            quoted += '\\';
        quoted += character;
    }
    return quoted + '"';
}

// The escapes of a desktop entry's string values, applied after quoting.
QByteArray escapeString(const QByteArray &value)
{
    // Runs after quoting, so every backslash that quoting added is doubled here: "\$HOME" becomes
    // "\\$HOME" in the file.
    QByteArray escaped;
    for (const char character : value) {
        switch (character) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

QStringList commandOrThisProgram(const QStringList &command)
{
    // An empty command falls back to this executable's own path.
    return command.isEmpty() ? QStringList{QCoreApplication::applicationFilePath()} : command;
}

} // namespace

QString autostartEntryPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset, empty or relative XDG_CONFIG_HOME is ignored.
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/autostart/corvane.desktop"));
}

QByteArray desktopExecValue(const QStringList &command)
{
    QList<QByteArray> arguments;
    for (const QString &argument : command)
        arguments.append(quoteExecArgument(argument.toUtf8()));
    return escapeString(arguments.join(' '));
}

QByteArray autostartEntry(const QStringList &command)
{
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Corvane\n"
                             "Comment=Receive the router's syslog in the tray\n"
                             "Icon=corvane\n"
                             "Exec=") +
           desktopExecValue(command + QStringList{QStringLiteral("--minimized")}) +
           QByteArrayLiteral("\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n");
}

void setAutostartEntry(const QString &path, const QStringList &command, bool present)
{
    if (!present) {
        // Removing an entry that does not exist counts as success.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw Util::Error(QStringLiteral("Cannot remove file \"%1\".").arg(path));
        return;
    }
    const QString directory = QFileInfo(path).absolutePath();
    // mkpath also creates missing parents, and it succeeds when the directory already exists.
    if (!QDir().mkpath(directory))
        throw Util::Error(QStringLiteral("Cannot create directory \"%1\".").arg(directory));
    // Written as the settings files are: a full disk keeps the previous entry,
    // and a FIFO in its place is refused rather than waited on.
    Settings::writeConfigFile(path, autostartEntry(command));
}

QAction *addStartWithDesktopItem(QMenu *menu, const QStringList &command)
{
    menu->addSeparator()->setObjectName(QStringLiteral("N5"));
    QAction *item = menu->addAction(QStringLiteral("Start with the desktop"));
    item->setObjectName(QStringLiteral("StartWithDesktop1"));
    item->setCheckable(true);
    const auto showState = [item] {
        item->setChecked(QFileInfo::exists(autostartEntryPath()));
    };
    showState();
    QObject::connect(menu, &QMenu::aboutToShow, item, showState);
    // Whatever the write or removal did, showState then sets the tick from whether the file
    // exists, so a failed write leaves the item unticked.
    QObject::connect(item, &QAction::triggered, item, [command, showState](bool ticked) {
        Commands::guarded(
            [&] { setAutostartEntry(autostartEntryPath(), commandOrThisProgram(command), ticked); });
        showState();
    });
    return item;
}

} // namespace Tray
