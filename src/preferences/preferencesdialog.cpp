/*
 * Builds a four-tab dialog over the engine's IniSettings. Each widget helper fills its widget from
 * the current settings and appends a Binding: the key, a reader of the widget, and the value first
 * shown. Text fields are also kept as checked fields, whose validity enables or disables OK and
 * Apply. apply writes only bindings whose value differs in text from the one last shown or
 * applied, then has the engine apply and save. Every problem is gathered into one error box. The
 * pages must be built before the constructor connects validityChanged, since building them fills
 * m_checkedFields.
 */
#include "preferences/preferencesdialog.h"

#include "commands/errorbox.h"
#include "common/error.h"
#include "engine/core.h"
#include "forward/settings.h"
#include "lookup/weblookups.h"
#include "preferences/checkedfield.h"
#include "preferences/fieldchecks.h"
#include "preferences/forwardtest.h"
#include "settings/inisettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace Preferences {

namespace Keys = Settings::Keys;

namespace {

// The setting's text, or its default when the file leaves it empty.
QString textOrDefault(const Settings::IniSettings &settings, const Settings::Key &key)
{
    const QString text = settings.text(key).trimmed();
    // A blank ForwardFraming entry reads as the key's default, converted to text, so the parser
    // always receives something.
    return text.isEmpty() ? key.defaultValue.toString() : text;
}

} // namespace

PreferencesDialog::PreferencesDialog(Engine::Core &engine, QWidget *parent)
    : QDialog(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(QStringLiteral("Preferences"));
    auto *pages = new QTabWidget(this);
    pages->addTab(sendersPage(), QStringLiteral("Senders and forwarding"));
    pages->addTab(portScanPage(), QStringLiteral("Port scans"));
    pages->addTab(lookupPage(), QStringLiteral("Look-up sites"));
    pages->addTab(windowPage(), QStringLiteral("Window"));

    // Created after the pages but before enableApplying, which needs the OK and Apply buttons to
    // exist.
    m_buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &PreferencesDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &PreferencesDialog::reject);
    connect(m_buttons, &QDialogButtonBox::clicked, this, &PreferencesDialog::buttonClicked);
    auto *layout = new QVBoxLayout(this);
    // The dialog grows with a problem named under a field.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(pages);
    layout->addWidget(m_buttons);
    // The fields ran their first check in textField, before these connections existed.
    // enableApplying is therefore called once by hand to set the buttons from those results.
    for (CheckedField *field : std::as_const(m_checkedFields))
        connect(field, &CheckedField::validityChanged, this, &PreferencesDialog::enableApplying);
    enableApplying();
}

QWidget *PreferencesDialog::sendersPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    CheckedField *senders =
        textField(Keys::AllowedSenders, QStringLiteral("AllowedSendersEdit"), allowedSendersProblem);
    senders->edit()->setPlaceholderText(QStringLiteral("every sender; or such as 192.168.1.1, 10.0.0.0/8"));
    form->addRow(QStringLiteral("Allowed senders:"), senders);

    // Copied into the check by value, so the field judges loops against the listeners as they were
    // when the dialog opened.
    const QList<Forward::ListeningEndpoint> own = m_engine.listeningEndpoints();
    CheckedField *target = textField(Keys::ForwardTo, QStringLiteral("ForwardToEdit"),
                                     [own](const QString &text) { return forwardToProblem(text, own); });
    target->edit()->setPlaceholderText(QStringLiteral("no forwarding; or such as udp://192.168.1.10:514"));
    form->addRow(QStringLiteral("Forward to:"), target);
    // The test works on the same line edit the check watches, so it sends to the typed, not yet
    // applied, target.
    form->addRow(QString(), new ForwardTest(target->edit(), [this] { return forwardLinkSettings(); }));

    QSpinBox *keepDays = countBox(Keys::KeepDays, QStringLiteral("KeepDaysSpin"), 0, 36500);
    keepDays->setSuffix(QStringLiteral(" days"));
    // At the minimum, 0, Qt shows this text instead of the number.
    keepDays->setSpecialValueText(QStringLiteral("every day"));
    form->addRow(QStringLiteral("Keep daily files:"), keepDays);
    return page;
}

// The test line goes out as forwarding would send it: with the framing and
// the authorities corvane.ini sets now.
Forward::LinkSettings PreferencesDialog::forwardLinkSettings() const
{
    const Settings::IniSettings &settings = m_engine.settings();
    // Prefixes a reader's error with the key and the file. For example, a bad framing becomes
    // "<key name> in <settings path>: <reader's message>".
    const auto named = [&settings](const Settings::Key &key, const auto &read) {
        try {
            return read();
        } catch (const Util::Error &error) {
            throw Util::Error(key.name + QStringLiteral(" in ") + settings.path() + QStringLiteral(": ") +
                              error.message());
        }
    };
    Forward::LinkSettings link;
    link.framing = named(Keys::ForwardFraming, [&] {
        return Forward::parseForwardFraming(textOrDefault(settings, Keys::ForwardFraming));
    });
    // Read without a default. An empty entry leaves caFile as LinkSettings holds it, while a
    // relative path is taken from programDir; QDir::filePath returns an absolute path unchanged.
    const QString ca = settings.text(Keys::ForwardCa).trimmed();
    if (!ca.isEmpty())
        link.caFile = named(Keys::ForwardCa, [&] {
            return Forward::checkedForwardCa(QDir(m_engine.environment().programDir).filePath(ca));
        });
    link.ownEndpoints = m_engine.listeningEndpoints();
    return link;
}

QWidget *PreferencesDialog::portScanPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    QCheckBox *alert = flagBox(Keys::AlertOnPortScans, QStringLiteral("AlertOnPortScansBox"),
                               QStringLiteral("Alert on port scans"));
    form->addRow(alert);
    QSpinBox *ports = countBox(Keys::PortScanPorts, QStringLiteral("PortScanPortsSpin"), 1, 65535);
    form->addRow(QStringLiteral("Distinct ports from one source:"), ports);
    QSpinBox *seconds = countBox(Keys::PortScanSeconds, QStringLiteral("PortScanSecondsSpin"), 1, 86400);
    seconds->setSuffix(QStringLiteral(" seconds"));
    form->addRow(QStringLiteral("Within:"), seconds);
    QSpinBox *quiet =
        countBox(Keys::PortScanQuietMinutes, QStringLiteral("PortScanQuietMinutesSpin"), 1, 10080);
    quiet->setSuffix(QStringLiteral(" minutes"));
    form->addRow(QStringLiteral("One alert per source in:"), quiet);
    // The thresholds matter only while the alert is on.
    for (QSpinBox *threshold : {ports, seconds, quiet}) {
        threshold->setEnabled(alert->isChecked());
        connect(alert, &QCheckBox::toggled, threshold, &QWidget::setEnabled);
    }
    return page;
}

QWidget *PreferencesDialog::lookupPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    // Used only for placeholder text, which shows while a site field is empty.
    const Lookup::SiteBases defaults;
    const auto site = [&](const Settings::Key &key, const char *caption, const QByteArray &defaultBase) {
        // Each field is named after its key with "Edit" appended, so every site row gets a
        // distinct object name.
        CheckedField *field = textField(key, key.name + QStringLiteral("Edit"), siteProblem);
        field->edit()->setPlaceholderText(QString::fromLatin1(defaultBase));
        form->addRow(QLatin1String(caption), field);
    };
    site(Keys::WhoisSite, "Whois:", defaults.whois);
    site(Keys::IpInfoSite, "IP information:", defaults.ipInfo);
    site(Keys::ProtoPortSite, "Protocols and ports:", defaults.protoPort);
    site(Keys::PortQuerySite, "Port search:", defaults.portQuery);
    site(Keys::PortReportSite, "Port report:", defaults.portReport);
    site(Keys::PortGuideSite, "Port guide:", defaults.portGuide);
    return page;
}

QWidget *PreferencesDialog::windowPage()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addWidget(flagBox(Keys::Colours, QStringLiteral("ColoursBox"), QStringLiteral("Colours")));
    column->addWidget(
        flagBox(Keys::CompactView, QStringLiteral("CompactViewBox"), QStringLiteral("Compact view")));
    QCheckBox *closeToTray =
        flagBox(Keys::CloseToTray, QStringLiteral("CloseToTrayBox"), QStringLiteral("Close to tray"));
    closeToTray->setToolTip(QStringLiteral("The title bar's \u00d7 hides the window to the tray; "
                                           "\"Close program\" in the tray menu ends Corvane."));
    column->addWidget(closeToTray);
    column->addStretch();
    return page;
}

CheckedField *PreferencesDialog::textField(const Settings::Key &key, const QString &name,
                                           std::function<std::optional<QString>(const QString &)> check)
{
    auto *field = new CheckedField(name, std::move(check));
    field->setText(m_engine.settings().text(key));
    m_checkedFields.append(field);
    // shown holds the trimmed text. A value stored with blanks around it therefore counts as
    // unchanged until the user edits it, and the file keeps it as written.
    m_bindings.append({&key, [field] { return QVariant(field->text()); }, field->text()});
    return field;
}

// A value the file holds that is no whole number in range shows as the
// value the program uses instead.
QSpinBox *PreferencesDialog::countBox(const Settings::Key &key, const QString &name, int minimum, int maximum)
{
    auto *box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    const std::optional<qint32> held = m_engine.settings().count(key);
    const bool usable = held && *held >= minimum && *held <= maximum;
    // If the file holds 0 for a key with minimum 1, the box shows the key's default. shown then
    // records that default, so the file's 0 is only replaced when the user changes the box.
    box->setValue(usable ? *held : key.defaultValue.toInt());
    // The binding reads the box at apply time, so later edits are picked up without further
    // signals.
    m_bindings.append({&key, [box] { return QVariant(box->value()); }, box->value()});
    return box;
}

QCheckBox *PreferencesDialog::flagBox(const Settings::Key &key, const QString &name, const QString &caption)
{
    auto *box = new QCheckBox(caption);
    box->setObjectName(name);
    box->setChecked(m_engine.settings().flag(key));
    m_bindings.append({&key, [box] { return QVariant(box->isChecked()); }, box->isChecked()});
    return box;
}

CheckedField *PreferencesDialog::firstBadField() const
{
    // Fields are searched in the order they were created, which is page order, so the earliest bad
    // field on the earliest tab wins.
    for (CheckedField *field : m_checkedFields) {
        if (field->problem())
            return field;
    }
    return nullptr;
}

// A bad entry is never applied: OK and Apply wait until it is corrected.
void PreferencesDialog::enableApplying()
{
    const bool good = firstBadField() == nullptr;
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(good);
    m_buttons->button(QDialogButtonBox::Apply)->setEnabled(good);
}

void PreferencesDialog::buttonClicked(QAbstractButton *button)
{
    // OK and Cancel reach accept and reject through their roles. Apply has no such signal, so it
    // is picked out here by role.
    if (m_buttons->buttonRole(button) == QDialogButtonBox::ApplyRole)
        apply();
}

bool PreferencesDialog::apply()
{
    // The buttons are already disabled while a field is bad. This guard covers apply called
    // directly, and puts the focus where the problem is.
    if (CheckedField *bad = firstBadField()) {
        bad->edit()->setFocus();
        return false;
    }
    Settings::IniSettings &settings = m_engine.settings();
    for (Binding &binding : m_bindings) {
        const QVariant value = binding.value();
        // Values are compared as text: bools as "true"/"false", numbers in decimal. A spin box
        // changed from 10 to 12 and back to 10 before Apply compares equal and is skipped.
        if (value.toString() == binding.shown.toString())
            continue;
        settings.setValue(*binding.key, value);
        // Later Apply clicks then write only what changed after this one.
        binding.shown = value;
    }
    // Runs even when no binding changed, and its problems come before any save error in the box.
    QStringList problems = m_engine.applySettings();
    try {
        m_engine.saveSettings();
    } catch (const Util::Error &error) {
        problems.append(error.message());
    }
    // Emitted before the error box, even when problems were found, since the settings were applied
    // either way.
    Q_EMIT applied();
    if (!problems.isEmpty())
        Commands::showErrorBox(problems.join(QStringLiteral("\n\n")), this);
    return true;
}

void PreferencesDialog::accept()
{
    // When apply refuses, the dialog stays open with the focus on the bad field.
    if (apply())
        QDialog::accept();
}

} // namespace Preferences
