#include "app/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace App {

namespace {

const QString programName = QStringLiteral("Corvane");
const QString programVersion = QStringLiteral("1.5");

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
                       "messages go to standard error. SIGTERM, SIGINT or SIGHUP ends the program."));
    const QCommandLineOption directory(QStringLiteral("dir"),
                                       QStringLiteral("Keep the settings and log files in <directory>."),
                                       QStringLiteral("directory"));
    parser.addOptions({help, version, minimized, noWindow, directory});

    CommandLine commandLine;
    if (!parser.parse(arguments)) {
        commandLine.action = CommandLine::Action::Fail;
        commandLine.text = parser.errorText() + QStringLiteral("\nTry '--help' for more information.");
        return commandLine;
    }
    if (!parser.positionalArguments().isEmpty()) {
        commandLine.action = CommandLine::Action::Fail;
        commandLine.text = QStringLiteral("Unexpected argument '%1'.\nTry '--help' for more information.")
                               .arg(parser.positionalArguments().constFirst());
        return commandLine;
    }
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
    commandLine.minimized = parser.isSet(minimized);
    commandLine.noWindow = parser.isSet(noWindow);
    commandLine.directory = parser.value(directory);
    if (parser.isSet(directory) && commandLine.directory.isEmpty()) {
        commandLine.action = CommandLine::Action::Fail;
        commandLine.text = QStringLiteral("The directory given with '--dir' is empty.");
    }
    return commandLine;
}

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace App
