#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// The plain message box of results and notes: the program's title, the text
// and an OK button. The text is shown as it stands, never as rich text, since
// it often carries what a datagram or a file said. A text taller or wider
// than the screen allows (Port Info of a port that matches hundreds of table
// lines) scrolls inside a box that fits the screen, so OK stays in reach.
namespace Commands {

class MessageBox : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text)

public:
    explicit MessageBox(const QString &text, QWidget *parent = nullptr);

    QString text() const;

private:
    void fitToScreen();

    QLabel *m_label;
};

} // namespace Commands
