#include "lookup/porttable.h"

#include "common/error.h"
#include "common/textfile.h"
#include "lookup/linefields.h"

#include <QByteArrayList>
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

// Fields meet as " = "; an entry whose protocol field is empty (a registry
// record that names no transport protocol) starts with its service name
// rather than with a lone " = ".
QByteArray displayDescription(const QByteArray &description)
{
    const QByteArray emptyFirstField("\",\"");
    QList<QByteArray> lines = description.split('\n');
    for (QByteArray &line : lines) {
        if (line.startsWith(emptyFirstField))
            line.remove(0, emptyFirstField.size());
        line.replace("\",\"", " = ").replace("\"", "");
    }
    return lines.join('\n');
}

// The port of an entry whose key is the port twice ("80,80,..."), with the
// length of its key; nullopt for any other line.
std::optional<std::pair<quint16, qsizetype>> entryKey(const QByteArray &line)
{
    const qsizetype comma = line.indexOf(',');
    if (comma <= 0)
        return std::nullopt;
    const QByteArray port = line.first(comma);
    bool ok = false;
    const ushort number = port.toUShort(&ok);
    const qsizetype keyLength = 2 * comma + 1;
    if (!ok || QByteArray::number(number) != port || line.size() <= keyLength || line[keyLength] != ',' ||
        QByteArrayView(line).sliced(comma + 1, comma) != port)
        return std::nullopt;
    return std::pair{quint16(number), keyLength};
}

// The second text field of an entry's text as LookupPortCsv cuts it:
// `tcp","http","World Wide Web HTTP` gives "http".
QByteArray serviceField(const QByteArray &text)
{
    const QByteArray separator("\",\"");
    const qsizetype begin = text.indexOf(separator);
    if (begin < 0)
        return {};
    const qsizetype end = text.indexOf(separator, begin + separator.size());
    return text.sliced(begin + separator.size(), (end < 0 ? text.size() : end) - begin - separator.size());
}

QHash<quint16, QByteArray> readServiceNames(const QString &fileName)
{
    QHash<quint16, QByteArrayList> perPort;
    for (const QByteArray &line : readTableLines(fileName)) {
        const auto key = entryKey(line);
        if (!key)
            continue;
        QByteArray text = trimControls(line.mid(key->second + 2));
        text.chop(4);
        const QByteArray service = serviceField(text);
        QByteArrayList &names = perPort[key->first];
        if (!service.isEmpty() && !names.contains(service))
            names += service;
    }
    QHash<quint16, QByteArray> joined;
    for (auto it = perPort.cbegin(); it != perPort.cend(); ++it) {
        if (!it->isEmpty())
            joined.insert(it.key(), it->join(", "));
    }
    return joined;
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

PortServiceNames::PortServiceNames(QString fileName) : m_fileName(std::move(fileName)) {}

QByteArray PortServiceNames::serviceName(quint16 port)
{
    readWhenChanged();
    return m_names.value(port);
}

void PortServiceNames::readWhenChanged()
{
    const QFileInfo file(m_fileName);
    const bool exists = !m_fileName.isEmpty() && file.exists();
    const FileStamp stamp = exists ? FileStamp{file.size(), file.lastModified()} : FileStamp{};
    if (stamp == m_readStamp)
        return;
    m_readStamp = stamp;
    m_names.clear();
    if (!exists)
        return;
    try {
        m_names = readServiceNames(m_fileName);
    } catch (const Util::Error &) {
        // No names until the file changes; Port Info reports what is wrong with it.
    }
}

} // namespace Lookup
