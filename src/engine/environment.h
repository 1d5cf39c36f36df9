#pragma once

#include "common/localclock.h"
#include "common/programdir.h"
#include "common/regionaltime.h"
#include "lookup/advancedinfo.h"
#include "lookup/dns.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// What the program takes from its surroundings, so tests can pin it: the
// program directory, the clock, the regional formats, the syslog port, the
// resolver and where an installed copy keeps its data.
namespace Engine {

struct Environment
{
    QString programDir;
    std::function<QDateTime()> clock = [local = std::make_shared<Util::LocalClock>()] {
        return local->now();
    };
    Util::RegionalFormats formats;
    quint16 syslogPort = 514;
    Lookup::ReverseLookupFunction reverseLookup = &Lookup::ReverseLookup;
    // <prefix>/share/corvane of an installed copy: the port table when the
    // program directory has none.
    QString installedDataDir = Util::installedDataDirectory();
    // The command that starts this copy again (for the autostart entry); empty: the executable alone.
    QStringList startCommand;
};

} // namespace Engine
