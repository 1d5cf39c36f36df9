/*
 * Turns the program's arguments into a CommandLine whose action tells the caller what to do: fail
 * with a message, show help, show the version, or run with the parsed settings. parseCommandLine
 * checks in a fixed order: parse errors, stray positional arguments, help, version, then conflicts
 * among the settings. The first check that applies decides the action. Qt's own window options are
 * accepted but never stored. argumentList turns argc and argv into the list that parseCommandLine
 * takes.
 */
#include "app/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace App {

namespace {

const QString programName = QStringLiteral("Corvane");
// versionText joins this to the name, giving "Corvane 1.5".
const QString programVersion = QStringLiteral("1.5");

// The options QApplication takes itself (from the unchanged arguments), so
// that they are not refused here: they pass through to Qt, in the window's
// face only. The run without a window has no QApplication and ignores them.
QList<QCommandLineOption> qtOptions()
{
    // Builds an option that takes a value; valueName is what the help text shows for that value.
    const auto valued = [](const char *name, const char *valueName, const char *description) {
        return QCommandLineOption(QLatin1String(name), QLatin1String(description), QLatin1String(valueName));
    };
    // All of these take a value except reverse.
    return {valued("style", "style", "Qt: the widget style (fusion, windows ...)."),
            valued("stylesheet", "file", "Qt: a style sheet for the window."),
            valued("platform", "platform", "Qt: the platform plug-in (xcb, wayland ...)."),
            QCommandLineOption(QStringLiteral("reverse"),
                               QStringLiteral("Qt: lay the window out right to left.")),
            valued("qwindowgeometry", "geometry", "Qt: the main window's geometry (WxH+X+Y).")};
}

} // namespace

QString versionText()
{
    return programName + QLatin1Char(' ') + programVersion;
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Receives the syslog datagrams of a home router on UDP port 514, shows and saves them, "
        "and watches the public IP address."));
    // Own help and version options: Qt's would add --help-all for Qt's own
    // options, which this command line does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and end."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and end."));
    const QCommandLineOption minimized(QStringLiteral("minimized"),
                                       QStringLiteral("Start in the tray, with the window hidden."));
    const QCommandLineOption noWindow(
        QStringLiteral("no-window"),
        QStringLiteral("Receive, save and check the IP address without a window, tray icon or message box; "
                       "messages go to standard error. SIGTERM or SIGINT ends the program; SIGHUP reads corvane.ini again."));
    const QCommandLineOption directory(QStringLiteral("dir"),
                                       QStringLiteral("Keep the settings and log files in <directory>."),
                                       QStringLiteral("directory"));
    const QCommandLineOption feed(
        QStringLiteral("feed"),
        QStringLiteral("Serve the live feed (the lines, status and alerts for an attached window or any "
                       "reader) at <path>, or with 'none' serve none. Default: $RUNTIME_DIRECTORY/feed, "
                       "else $XDG_RUNTIME_DIR/corvane/feed."),
        QStringLiteral("path"));
    const QCommandLineOption attach(
        QStringLiteral("attach"),
        QStringLiteral("Show the lines of a running Corvane (the service) instead of receiving: the feed at "
                       "the path given after the options, else the service's, then your own run's."));
    parser.addOptions({help, version, minimized, noWindow, directory, feed, attach});
    parser.addOptions(qtOptions());
    // Qt's own options are words after one dash ("-style fusion"), so every
    // word after one dash is read as one option, never as single letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);

    CommandLine commandLine;
    // parse rather than process, so an unknown option or a missing value comes back as text
    // instead of the parser ending the program.
    if (!parser.parse(arguments)) {
        commandLine.action = CommandLine::Action::Fail;
        commandLine.text = parser.errorText() + QStringLiteral("\nTry '--help' for more information.");
        return commandLine;
    }
    // --attach takes the feed's path as its one argument, when given.
    const QStringList positional = parser.positionalArguments();
    // Without --attach no positional argument is allowed; with it, one is. For example, "--attach
    // a b" fails and names "b", the last argument.
    if (positional.size() > (parser.isSet(attach) ? 1 : 0)) {
        commandLine.action = CommandLine::Action::Fail;
        commandLine.text = QStringLiteral("Unexpected argument '%1'.\nTry '--help' for more information.")
                               .arg(positional.constLast());
        return commandLine;
    }
    // Help is checked before version and before the conflict checks below. So "-h -v", or "-h
    // --attach --no-window", shows the help.
    if (parser.isSet(help)) {
        commandLine.action = CommandLine::Action::ShowHelp;
        // Without an application object Qt cannot name the program itself.
        commandLine.text = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                     QFileInfo(arguments.value(0)).fileName());
        return commandLine;
    }
    if (parser.isSet(version)) {
        commandLine.action = CommandLine::Action::ShowVersion;
        commandLine.text = versionText();
        return commandLine;
    }
    // An option that was not given reads as false or as an empty string, and positional.value(0)
    // is empty when no path follows --attach.
    commandLine.minimized = parser.isSet(minimized);
    commandLine.noWindow = parser.isSet(noWindow);
    commandLine.directory = parser.value(directory);
    commandLine.feed = parser.value(feed);
    commandLine.attach = parser.isSet(attach);
    commandLine.attachPath = positional.value(0);
    // isSet together with an empty value tells "--dir=" apart from no --dir at all; only the first
    // fails. These checks are exclusive, so only the first conflict found is reported.
    if (parser.isSet(directory) && commandLine.directory.isEmpty()) {
        commandLine.action = CommandLine::Action::Fail;
        commandLine.text = QStringLiteral("The directory given with '--dir' is empty.");
    } else if (parser.isSet(feed) && commandLine.feed.isEmpty()) {
        commandLine.action = CommandLine::Action::Fail;
        commandLine.text = QStringLiteral("The path given with '--feed' is empty; 'none' serves no feed.");
    } else if (commandLine.attach && commandLine.noWindow) {
        commandLine.action = CommandLine::Action::Fail;
        commandLine.text = QStringLiteral("'--attach' needs the window; it cannot go with '--no-window'.");
    }
    return commandLine;
}

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    // Each argument, argv[0] included, is decoded with the local 8-bit encoding; the help text
    // takes the program's name from argv[0].
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace App
