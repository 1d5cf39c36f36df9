#include "common/textfile.h"

#include "common/error.h"
#include "common/regularfile.h"

#include <QFile>
#include <fcntl.h>

namespace Util {

QList<QByteArray> readTextLines(const QString &path, qint64 limit)
{
    const QByteArray content = readRegularFile(path, limit);

    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        qsizetype lineEnd = end;
        if (lineEnd > start && content[lineEnd - 1] == '\r' && end < content.size())
            --lineEnd;
        lines.append(content.mid(start, lineEnd - start));
        start = end + 1;
    }
    return lines;
}

QByteArray lineOrEmpty(const QList<QByteArray> &lines, qsizetype index)
{
    return index < lines.size() ? lines[index] : QByteArray();
}

void appendLineCrLf(const QString &path, const QByteArray &line)
{
    QFile file;
    file.open(openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT), QIODevice::WriteOnly | QIODevice::Append,
              QFileDevice::AutoCloseHandle);
    const QByteArray record = line + "\r\n";
    if (file.write(record) != record.size() || !file.flush())
        throw Error(QStringLiteral("Stream write error"));
}

void writeWholeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw cannotCreateFile(path, file.errorString());
    if (file.write(content) != content.size() || !file.flush())
        throw Error(QStringLiteral("Stream write error"));
}

} // namespace Util
