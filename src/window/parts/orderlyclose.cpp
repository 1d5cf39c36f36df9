/*
 * Closes the active modal widget, then checks again on the next event loop pass, until none is
 * left, and only then runs the callback.
 */
#include "window/parts/orderlyclose.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace Window {

void afterModalBoxes(QObject *context, std::function<void()> then)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal) {
        then();
        return;
    }
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
    // Deferred so the closed box's nested loop can return first; a box stacked beneath it is
    // closed on the next pass.
    QTimer::singleShot(0, context, [context, then = std::move(then)]() mutable {
        afterModalBoxes(context, std::move(then));
    });
}

} // namespace Window
