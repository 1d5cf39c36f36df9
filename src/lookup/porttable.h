#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

// "Port Info" shows the protocol and destination port of a packet-filter line
// with every description that the port table port.csv holds for the port.
// The table is read afresh on every call, so edits take effect at once.
//
// An entry of port.csv starts with the key (port, comma, port), two
// characters the look-up drops (a comma and the opening quote), the quoted
// text fields joined by "," and four closing characters that it drops too:
//   80,80,"tcp","http","World Wide Web HTTP",""
// The text fields are the protocol, the service name and its description.
// PortServiceNames reads the service names by the same rules, for the
// statistics window, which names ten ports every second.
namespace Lookup {

// Every entry of `fileName` that holds `key` anywhere, in file order, each
// with its first key-length + 2 and its last four characters cut off and CR LF
// appended. Blanks and control characters are trimmed from both ends of the
// text gathered so far after each entry is added. Empty for an empty name or
// key, a missing file or no match. Throws Util::Error when the file exists but
// cannot be opened.
QByteArray LookupPortCsv(const QString &fileName, const QByteArray &key);

// The Port Info message for a focused line, with port.csv at `portCsvPath`:
// "Port Info: <protocol> <port>\r\n<descriptions>\r\n". Tokens are found in any
// letter case; nullopt when the line has no "DPT=". Throws as LookupPortCsv.
std::optional<QByteArray> portInfoMessage(const QByteArray &line, const QString &portCsvPath);

// The service names a port table gives each port, read once and read again
// when the file changes (its size or modification time), so names can be
// asked for often. An entry names a service for a port only when it starts
// with the port's key: unlike LookupPortCsv's search, 8080's entries are not
// 80's. Belongs to one thread.
class PortServiceNames
{
public:
    explicit PortServiceNames(QString fileName);

    const QString &fileName() const { return m_fileName; }

    // The distinct service names of the port's entries in file order, joined
    // by ", " ("http, www, www-http" for 80); empty when the table names none,
    // is missing or cannot be read (the names are a courtesy: a table that
    // cannot be read is tried again once it changes).
    QByteArray serviceName(quint16 port);

private:
    struct FileStamp
    {
        qint64 size = -1;
        QDateTime modified;

        bool operator==(const FileStamp &) const = default;
    };

    void readWhenChanged();

    QString m_fileName;
    std::optional<FileStamp> m_readStamp;
    QHash<quint16, QByteArray> m_names;
};

} // namespace Lookup
