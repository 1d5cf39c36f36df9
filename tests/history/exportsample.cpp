// history-export-sample <lines> <output> stored|csv|jsonl
// Exports the lines of a file (LF or CR LF) as Corvane does, with German
// regional formats, for check_export.py to read back with Python's own
// csv and json modules.
#include "common/error.h"
#include "history/export/exportwriter.h"
#include "syslog/dailylogs.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QMap<QString, History::ExportFormat> formats = {
        {QStringLiteral("stored"), History::ExportFormat::Stored},
        {QStringLiteral("csv"), History::ExportFormat::Csv},
        {QStringLiteral("jsonl"), History::ExportFormat::JsonLines}};
    if (arguments.size() != 4 || !formats.contains(arguments[3])) {
        std::fprintf(stderr, "usage: history-export-sample <lines> <output> stored|csv|jsonl\n");
        return 2;
    }
    try {
        History::exportLines(Syslog::readDailyLog(arguments[1]), arguments[2], formats[arguments[3]],
                             Util::RegionalFormats{"%d.%m.%Y", "%H:%M:%S"});
    } catch (const Util::Error &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
