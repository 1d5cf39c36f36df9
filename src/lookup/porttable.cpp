#include "lookup/porttable.h"

#include "common/textfile.h"
#include "lookup/linefields.h"

#include <QFileInfo>

namespace Lookup {

namespace {

// The table's lines; a line ends at CR, LF or CR LF.
QList<QByteArray> readTableLines(const QString &fileName)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : Util::readTextLines(fileName, Util::PortTableLimit))
        lines += line.split('\r');
    return lines;
}

// Removes blanks and control characters (codes 0 to 32) from both ends.
QByteArray trimControls(const QByteArray &text)
{
    const auto isControl = [](char c) {
        return static_cast<unsigned char>(c) <= 32;
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isControl(text[begin]))
        ++begin;
    while (end > begin && isControl(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QByteArray displayDescription(QByteArray description)
{
    return description.replace("\",\"", " = ").replace("\"", "");
}

} // namespace

QByteArray LookupPortCsv(const QString &fileName, const QByteArray &key)
{
    if (fileName.isEmpty() || key.isEmpty() || !QFileInfo::exists(fileName))
        return {};

    const qsizetype skipped = key.size() + 2;
    QByteArray gathered;
    for (const QByteArray &line : readTableLines(fileName)) {
        if (!line.contains(key))
            continue;
        gathered = trimControls(gathered + line.mid(skipped));
        gathered.chop(4);
        gathered += "\r\n";
    }
    return gathered;
}

std::optional<QByteArray> portInfoMessage(const QByteArray &line, const QString &portCsvPath)
{
    const QByteArray upper = searchCopy(line);
    const QByteArray dptToken("DPT=");
    const auto dpt = findToken(upper, dptToken);
    if (!dpt)
        return std::nullopt;

    const QByteArray port = ValueBeforeBlank(upper, *dpt, dptToken.size(), 7);
    const QByteArray protoToken("PROTO=");
    const auto proto = findToken(upper, protoToken);
    const QByteArray protocol = proto ? ValueOfWidth(upper, *proto, protoToken.size(), 3) : QByteArray();

    const QByteArray description = LookupPortCsv(portCsvPath, port + ',' + port);
    return "Port Info: " + protocol + ' ' + port + "\r\n" + displayDescription(description) + "\r\n";
}

} // namespace Lookup
