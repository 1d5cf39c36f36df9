/*
 * Copies the view's eight settings to and from the ini file key by key, with read and write using
 * the same keys. It also works out the list's memory budget, from ListMaxMiB when that is usable,
 * else from the machine's memory as sysconf reports it.
 */
#include "settings/viewsettings.h"

#include "settings/inisettings.h"

#include <QString>
#include <algorithm>
#include <unistd.h>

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
    view.compactView = settings.flag(Keys::CompactView);
    view.compactCountry = settings.flag(Keys::CompactCountry);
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
    settings.setValue(Keys::CompactView, compactView);
    settings.setValue(Keys::CompactCountry, compactCountry);
}

qint64 listMemoryBudget(const IniSettings &settings)
{
    bool number = false;
    // Surrounding whitespace is trimmed first. Text that is not an integer leaves `number` false.
    // For example "512" gives 512 << 20 = 536870912 bytes.
    const qint64 mebibytes = settings.text(Keys::ListMaxMiB).trimmed().toLongLong(&number);
    // Up to an exbibyte: the product stays within 64 bits.
    if (number && mebibytes > 0 && mebibytes < (qint64(1) << 40))
        return mebibytes << 20;
    // Reached as well for zero, negative or too large values.
    return defaultListMemoryBudget(physicalMemory());
}

qint64 defaultListMemoryBudget(qint64 physicalBytes)
{
    // 2 << 30 is 2 GiB. With 16 GiB of memory the quarter is 4 GiB, so the ceiling of 2 GiB wins;
    // with 4 GiB the result is 1 GiB.
    constexpr qint64 ceiling = qint64(2) << 30;
    return physicalBytes > 0 ? std::min(physicalBytes / 4, ceiling) : ceiling;
}

qint64 physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // A failing sysconf (which returns -1) or a zero yields 0, which defaultListMemoryBudget reads
    // as unknown.
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

} // namespace Settings
