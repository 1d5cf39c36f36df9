#pragma once

#include <QString>
#include <QStringList>

// The command line: --help, --version, --minimized, --no-window, --dir DIR,
// --feed PATH|none and --attach [PATH], and Qt's own -style, -stylesheet,
// -platform, -reverse and -qwindowgeometry, which QApplication reads.
// It is read before the application object exists, because --no-window decides
// which kind of application (with or without widgets) is created.
namespace App {

// "Corvane 1.5", what --version prints.
QString versionText();

struct CommandLine
{
    enum class Action
    {
        Run,         // start the program with the options below
        ShowHelp,    // print `text` (the help) to standard output and end
        ShowVersion, // print `text` (the version) to standard output and end
        Fail,        // print `text` (the error) to standard error and end with failure
    };

    Action action = Action::Run;
    bool minimized = false;
    bool noWindow = false;
    QString directory; // --dir, empty when not given
    // --feed: where this run serves its live feed; empty for the default
    // place, FeedOff for none.
    QString feed;
    // --attach: the window shows a running Corvane's feed instead of receiving;
    // `attachPath` is the feed's socket, empty to look in the usual places.
    bool attach = false;
    QString attachPath;
    QString text;
};

// The value of --feed that serves no feed.
inline const QString FeedOff = QStringLiteral("none");

// Reads `arguments`, the program's name first.
CommandLine parseCommandLine(const QStringList &arguments);

// The arguments of main(), decoded from the locale's encoding.
QStringList argumentList(int argc, char **argv);

} // namespace App
