#pragma once

#include "forward/peerlink.h"
#include "settings/settingskeys.h"

#include <QDialog>
#include <QList>
#include <QVariant>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QDialogButtonBox;
class QSpinBox;
namespace Engine {
class Core;
}

// The settings of corvane.ini that the user sets, in one dialog: who may
// send, where the log is forwarded (with a test), how long daily files are
// kept, the port-scan alert and its thresholds, the look-up sites, the list's
// colours and compact view, and "Close to tray". OK and Apply put what was
// changed into the settings and apply them through the engine at once, as a
// reload of corvane.ini would, then write corvane.ini the way it is always
// written; a key the user did not change keeps its text in the file as it
// was written. Cancel changes nothing.
namespace Preferences {

class CheckedField;

class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(Engine::Core &engine, QWidget *parent = nullptr);

    // Applies what was changed; false, and nothing applied, while a field
    // holds a bad entry (its line names it, and the field takes the focus).
    // Problems with corvane.ini show in the error box, as at start.
    bool apply();

Q_SIGNALS:
    // The settings were applied: the window takes over what it shows itself.
    void applied();

protected:
    // OK: closes once applied.
    void accept() override;

private:
    // One setting and the widget it is shown in.
    struct Binding
    {
        const Settings::Key *key;
        std::function<QVariant()> value; // as the widget holds it now
        QVariant shown;                  // as the dialog showed it, or last applied it
    };

    QWidget *sendersPage();
    Forward::LinkSettings forwardLinkSettings() const;
    QWidget *portScanPage();
    QWidget *lookupPage();
    QWidget *windowPage();
    CheckedField *textField(const Settings::Key &key, const QString &name,
                            std::function<std::optional<QString>(const QString &)> check);
    QSpinBox *countBox(const Settings::Key &key, const QString &name, int minimum, int maximum);
    QCheckBox *flagBox(const Settings::Key &key, const QString &name, const QString &caption);
    CheckedField *firstBadField() const;
    void enableApplying();
    void buttonClicked(QAbstractButton *button);

    Engine::Core &m_engine;
    QList<Binding> m_bindings;
    QList<CheckedField *> m_checkedFields;
    QDialogButtonBox *m_buttons = nullptr;
};

} // namespace Preferences
