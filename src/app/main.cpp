// The program entry: read the command line, then either run without a window
// (--no-window) or create the window, run its start-up, show it centred (or
// send it to the tray with --minimized) and run the event loop until the
// window has closed.
#include "app/commandline.h"
#include "app/feedplaces.h"
#include "app/windowlessrun.h"
#include "commands/errorbox.h"
#include "common/error.h"
#include "common/programdir.h"
#include "common/regionaltime.h"
#include "engine/system/terminationsignals.h"
#include "tray/appicon.h"
#include "window/Unit1.h"
#include "window/parts/orderlyclose.h"

#include <QScreen>
#include <cstdio>

namespace {

int printAndEnd(const App::CommandLine &commandLine)
{
    const bool failed = commandLine.action == App::CommandLine::Action::Fail;
    QByteArray text = commandLine.text.toLocal8Bit();
    if (!text.endsWith('\n'))
        text += '\n';
    std::fputs(text.constData(), failed ? stderr : stdout);
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}

int runWindow(int &argc, char **argv, const App::CommandLine &commandLine)
{
    Commands::CorvaneApplication application(argc, argv);
    QApplication::setApplicationName(Util::programTitle);
    QApplication::setWindowIcon(Tray::applicationIcon());
    // The window may be hidden in the tray while a box closes; only the
    // window's own close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    Util::adoptUserTimeLocale();

    Engine::TerminationSignals terminationSignals(Engine::TerminationSignals::HangUp::Ends);

    Engine::Environment environment;
    try {
        environment.programDir = Util::programDirectory(commandLine.directory);
    } catch (...) {
        Commands::showCurrentException();
        return EXIT_FAILURE;
    }
    environment.formats = Util::systemRegionalFormats();
    const App::RuntimeDirectories runtimeDirectories = App::RuntimeDirectories::fromEnvironment();
    environment.feed = App::servedFeed(commandLine.feed, runtimeDirectories);
    environment.feedOptions.program = App::versionText();
    environment.startCommand = QStringList{QCoreApplication::applicationFilePath()};
    if (!commandLine.directory.isEmpty())
        environment.startCommand << QStringLiteral("--dir") << environment.programDir;
    Window::TForm1 form(environment);
    QObject::connect(&form, &Window::TForm1::closed, &application, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    // A signal during the start-up check must not wait for the check site, and a
    // close it causes reports a failed save on standard error. The window closes
    // once its start-up is over.
    bool started = false;
    QObject::connect(&terminationSignals, &Engine::TerminationSignals::terminationAsked, &form,
                     [&form, &started] {
                         form.abortNetworkWaits();
                         form.setEndingOnSignal();
                         Window::afterModalBoxes(&form, [&form, &started] {
                             if (started)
                                 form.close();
                         });
                     });

    // While another run holds the port and serves its feed, the window shows
    // that run's lines instead of fighting over the port.
    const auto attachTo = App::feedToAttach(
        commandLine, runtimeDirectories, [&environment] { return App::udpPortHeld(environment.syslogPort); });
    if (attachTo)
        form.attachTo(*attachTo);
    else
        form.FormCreate();
    started = true;
    if (terminationSignals.terminationRequested())
        Window::afterModalBoxes(&form, [&form] { form.close(); });

    if (const QScreen *screen = form.screen()) {
        QRect frame = form.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    // Minimising sends the window to the tray where there is one.
    if (commandLine.minimized)
        form.showMinimized();
    else
        form.show();
    return application.exec();
}

} // namespace

int main(int argc, char **argv)
{
    const App::CommandLine commandLine = App::parseCommandLine(App::argumentList(argc, argv));
    if (commandLine.action != App::CommandLine::Action::Run)
        return printAndEnd(commandLine);
    if (commandLine.noWindow)
        return App::runWithoutWindow(
            argc, argv, commandLine.directory,
            App::servedFeed(commandLine.feed, App::RuntimeDirectories::fromEnvironment()));
    return runWindow(argc, argv, commandLine);
}
