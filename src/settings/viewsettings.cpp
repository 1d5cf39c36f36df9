#include "settings/viewsettings.h"

#include "settings/inisettings.h"

#include <QString>

namespace Settings {

namespace {

const QString ColoursKey = QStringLiteral("List/Colours");
const QString RegularExpressionKey = QStringLiteral("Find/RegularExpression");
const QString MatchCaseKey = QStringLiteral("Find/MatchCase");
const QString HideMatchingKey = QStringLiteral("Find/HideMatching");
const QString FindTextKey = QStringLiteral("Find/Text");
const QString StatisticsOpenKey = QStringLiteral("Statistics/Open");

// QSettings gives back "true" and "false" as text from the file.
bool flag(const IniSettings &settings, const QString &key, bool defaultValue)
{
    const QVariant value = settings.value(key, defaultValue);
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return defaultValue;
}

} // namespace

ViewSettings ViewSettings::read(const IniSettings &settings)
{
    ViewSettings view;
    view.colours = flag(settings, ColoursKey, view.colours);
    view.findRegularExpression = flag(settings, RegularExpressionKey, view.findRegularExpression);
    view.findMatchCase = flag(settings, MatchCaseKey, view.findMatchCase);
    view.findHideMatching = flag(settings, HideMatchingKey, view.findHideMatching);
    view.findText = settings.value(FindTextKey).toString();
    view.statisticsOpen = flag(settings, StatisticsOpenKey, view.statisticsOpen);
    return view;
}

void ViewSettings::write(IniSettings &settings) const
{
    const ViewSettings defaults;
    settings.setValue(ColoursKey, colours, defaults.colours);
    settings.setValue(RegularExpressionKey, findRegularExpression, defaults.findRegularExpression);
    settings.setValue(MatchCaseKey, findMatchCase, defaults.findMatchCase);
    settings.setValue(HideMatchingKey, findHideMatching, defaults.findHideMatching);
    settings.setValue(FindTextKey, findText, defaults.findText);
    settings.setValue(StatisticsOpenKey, statisticsOpen, defaults.statisticsOpen);
}

} // namespace Settings
