#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The list saved by the "Save" command: syslog_D-M-YY_H_N_S.txt in the program
// directory, every line followed by CR LF.
namespace Window {

// "syslog_5-3-14_9_7_3.txt" for 5 March 2014, 09:07:03.
QString savedListFileName(const QDateTime &moment);

} // namespace Window
