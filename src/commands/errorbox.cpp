#include "commands/errorbox.h"

#include "common/error.h"

#include <QMessageBox>

namespace Commands {

void showErrorBox(const QString &message, QWidget *parent)
{
    QMessageBox box(QMessageBox::Critical, Util::programTitle, message, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    // Messages name files and values from outside: shown as they stand.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Must be called from inside a catch block.
void showCurrentException()
{
    showErrorBox(Util::currentExceptionMessage());
}

CorvaneApplication::CorvaneApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool CorvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentException();
        return false;
    }
}

} // namespace Commands
