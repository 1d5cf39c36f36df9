#include "portcsv/porttablebuilder.h"

#include "common/error.h"

#include <QString>
#include <QStringList>

namespace PortCsv {

namespace {

struct Columns
{
    qsizetype serviceName;
    qsizetype portNumber;
    qsizetype protocol;
    qsizetype description;
};

Columns findColumns(const CsvRecord &header)
{
    const auto column = [&header](const char *name) {
        const qsizetype index = header.indexOf(QByteArray(name));
        if (index < 0)
            throw Util::Error(QStringLiteral("The registry has no column \"%1\".").arg(QLatin1String(name)));
        return index;
    };
    return {column("Service Name"), column("Port Number"), column("Transport Protocol"),
            column("Description")};
}

struct PortRange
{
    int first;
    int last;
};

int portValue(const QByteArray &text, const QByteArray &whole)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0 || value > 65535 || text.startsWith('+') || text.startsWith('-'))
        throw Util::Error(QStringLiteral("Malformed port number \"%1\".").arg(QLatin1String(whole)));
    return value;
}

// "80" or an assigned range such as "6000-6063".
PortRange portRange(const QByteArray &text)
{
    const qsizetype dash = text.indexOf('-');
    if (dash < 0) {
        const int port = portValue(text, text);
        return {port, port};
    }
    const PortRange range{portValue(text.left(dash), text), portValue(text.mid(dash + 1), text)};
    if (range.first > range.last)
        throw Util::Error(QStringLiteral("Malformed port range \"%1\".").arg(QLatin1String(text)));
    return range;
}

QByteArray tableLines(const PortRange &range, const QList<QByteArray> &fields)
{
    const QByteArray quoted = '"' + fields.join("\",\"") + '"';
    QByteArray lines;
    for (int port = range.first; port <= range.last; ++port) {
        const QByteArray number = QByteArray::number(port);
        lines += number + ',' + number + ',' + quoted + ",\"\"\r\n";
    }
    return lines;
}

} // namespace

QByteArray plainAscii(const QByteArray &utf8)
{
    const QString decomposed = QString::fromUtf8(utf8).normalized(QString::NormalizationForm_KD);
    QString ascii;
    for (const QChar c : decomposed) {
        if (c == u'"')
            continue;
        if (c.isSpace())
            ascii += u' ';
        else if (c.unicode() >= 32 && c.unicode() < 127)
            ascii += c;
    }
    return ascii.simplified().toLatin1();
}

QByteArray buildPortTable(const QList<CsvRecord> &registry)
{
    if (registry.isEmpty())
        throw Util::Error(QStringLiteral("The registry is empty."));
    const Columns columns = findColumns(registry.first());

    QByteArray table;
    for (qsizetype i = 1; i < registry.size(); ++i) {
        const CsvRecord &record = registry[i];
        const QByteArray name = plainAscii(record.value(columns.serviceName));
        const QByteArray port = record.value(columns.portNumber).trimmed();
        const QByteArray protocol = plainAscii(record.value(columns.protocol));
        // A record naming no transport protocol is an assignment all the same
        // (flex-lm 27000-27009); it keeps an empty protocol field.
        if (name.isEmpty() || port.isEmpty())
            continue;
        QList<QByteArray> fields{protocol, name};
        const QByteArray description = plainAscii(record.value(columns.description));
        if (!description.isEmpty())
            fields += description;
        table += tableLines(portRange(port), fields);
    }
    return table;
}

} // namespace PortCsv
