// The program entry: create the window, run its start-up, show it centred and
// run the event loop until the window has closed.
#include "app/Unit1.h"
#include "app/errorbox.h"
#include "app/signals.h"
#include "common/programdir.h"
#include "common/regionaltime.h"

#include <QScreen>

int main(int argc, char **argv)
{
    App::CorvaneApplication application(argc, argv);
    QApplication::setApplicationName(App::programTitle);
    // The window may be hidden in the tray while a box closes; only the
    // window's own close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    Util::adoptUserTimeLocale();

    App::TerminationSignals terminationSignals;

    App::FormEnvironment environment;
    environment.programDir = Util::programDirectory();
    environment.formats = Util::systemRegionalFormats();
    App::TForm1 form(environment);
    QObject::connect(&form, &App::TForm1::closed, &application, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    // A signal during the start-up check must not wait for the check site, and a
    // close it causes reports a failed save on standard error.
    QObject::connect(&terminationSignals, &App::TerminationSignals::terminationRequested, &form,
                     &App::TForm1::abortNetworkWaits);
    QObject::connect(&terminationSignals, &App::TerminationSignals::terminationRequested, &form,
                     &App::TForm1::setEndingOnSignal);

    form.FormCreate();
    terminationSignals.setMainWindow(&form);

    if (const QScreen *screen = form.screen()) {
        QRect frame = form.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    form.show();
    return application.exec();
}
