#pragma once

// The window's surroundings pinned for the window tests: a fixed moment
// (5 March 2024, 14:05:09), day-month-year regional formats, the test's own
// program directory and syslog port.

#include "window/Unit1.h"

namespace TestSupport {

inline Engine::Environment pinnedEnvironment(const QString &programDir, quint16 syslogPort)
{
    Engine::Environment environment;
    environment.programDir = programDir;
    environment.clock = [] {
        return QDateTime(QDate(2024, 3, 5), QTime(14, 5, 9));
    };
    environment.formats = {QByteArrayLiteral("%d.%m.%Y"), QByteArrayLiteral("%H:%M:%S")};
    environment.syslogPort = syslogPort;
    return environment;
}

} // namespace TestSupport
