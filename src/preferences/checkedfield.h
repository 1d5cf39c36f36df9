#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// A line edit whose text is checked as the user types: what is wrong with
// it shows in a line beneath, naming each bad entry; nothing shows while
// the text is fine.
namespace Preferences {

class CheckedField : public QWidget
{
    Q_OBJECT

public:
    using Check = std::function<std::optional<QString>(const QString &)>;

    // The line edit is named `name`, the line beneath `name` + "Problem".
    CheckedField(const QString &name, Check check, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    // What is wrong with the text now; nothing when it may be applied.
    std::optional<QString> problem() const { return m_problem; }

Q_SIGNALS:
    // The text became good or bad.
    void validityChanged();

private:
    void recheck();

    Check m_check;
    QLineEdit *m_edit;
    QLabel *m_problemLine;
    std::optional<QString> m_problem;
};

} // namespace Preferences
