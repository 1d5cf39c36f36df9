#pragma once

#include <QApplication>
#include <QString>

class QWidget;

// The one funnel for uncaught errors: a handler that throws ends, the error box
// shows the message with the program's title, and the program goes on.
namespace Commands {

// The default error box: a modal critical message box titled "Corvane".
void showErrorBox(const QString &message, QWidget *parent = nullptr);

// Runs `action`; an exception it throws ends in the error box.
template <typename Action> void guarded(Action &&action);

// The application object; its notify() catches what an event handler throws,
// so no exception ever crosses the event loop.
class CorvaneApplication : public QApplication
{
public:
    CorvaneApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

void showCurrentException();

template <typename Action> void guarded(Action &&action)
{
    try {
        action();
    } catch (...) {
        showCurrentException();
    }
}

} // namespace Commands
