#include "settings/viewsettings.h"

#include "settings/inisettings.h"

#include <QString>

namespace Settings {

ViewSettings ViewSettings::read(const IniSettings &settings)
{
    ViewSettings view;
    view.colours = settings.flag(Keys::Colours);
    view.findRegularExpression = settings.flag(Keys::FindRegularExpression);
    view.findMatchCase = settings.flag(Keys::FindMatchCase);
    view.findHideMatching = settings.flag(Keys::FindHideMatching);
    view.findText = settings.text(Keys::FindText);
    view.statisticsOpen = settings.flag(Keys::StatisticsOpen);
    return view;
}

void ViewSettings::write(IniSettings &settings) const
{
    settings.setValue(Keys::Colours, colours);
    settings.setValue(Keys::FindRegularExpression, findRegularExpression);
    settings.setValue(Keys::FindMatchCase, findMatchCase);
    settings.setValue(Keys::FindHideMatching, findHideMatching);
    settings.setValue(Keys::FindText, findText);
    settings.setValue(Keys::StatisticsOpen, statisticsOpen);
}

} // namespace Settings
