/*
 * Reads the forwarding settings from their texts: each reader trims the text, treats an empty one
 * as its default, matches words without regard to case, and throws Util::Error with the offending
 * word otherwise.
 */
#include "forward/settings.h"

#include "common/error.h"
#include "forward/tls/tlscontext.h"

namespace Forward {

namespace {

// The ceiling in MiB: 1048576 MiB, 1 TiB in bytes.
constexpr qint64 MostQueueMiB = 1024 * 1024;

} // namespace

Framing parseForwardFraming(const QString &text)
{
    const QString word = text.trimmed();
    if (word.isEmpty() || word.compare(QStringLiteral("octet"), Qt::CaseInsensitive) == 0)
        return Framing::OctetCounted;
    if (word.compare(QStringLiteral("lf"), Qt::CaseInsensitive) == 0)
        return Framing::LineFeed;
    throw Util::Error(QStringLiteral("\"%1\" is not a framing: write octet (each message preceded by its "
                                     "length) or lf (each message one line).")
                          .arg(word));
}

Format parseForwardFormat(const QString &text)
{
    const QString word = text.trimmed();
    if (word.isEmpty() || word.compare(QStringLiteral("raw"), Qt::CaseInsensitive) == 0)
        return Format::Raw;
    if (word.compare(QStringLiteral("rfc5424"), Qt::CaseInsensitive) == 0)
        return Format::Rfc5424;
    throw Util::Error(QStringLiteral("\"%1\" is not a format: write raw (each line as the router sent it) "
                                     "or rfc5424.")
                          .arg(word));
}

QString checkedForwardCa(const QString &path)
{
    const QString file = path.trimmed();
    // Empty means the system's authorities and is not checked; any other path is read now, and
    // checkCaFile throws when it holds no certificate.
    if (!file.isEmpty())
        checkCaFile(file);
    return file;
}

qint64 parseForwardQueueMiB(const QString &text)
{
    const QString word = text.trimmed();
    if (word.isEmpty())
        return DefaultQueueMiB * 1024 * 1024;
    bool ok = false;
    const qint64 mebibytes = word.toLongLong(&ok);
    // toLongLong takes a leading sign, so "+5" or "-0" parse; the first-character test refuses
    // them.
    if (!ok || mebibytes < 0 || mebibytes > MostQueueMiB || !word.front().isDigit())
        throw Util::Error(QStringLiteral("\"%1\" is not a size for the forwarding queue on disk: write a "
                                         "number of MiB from 0 (no queue on disk) to %2.")
                              .arg(word)
                              .arg(MostQueueMiB));
    // 0 stays 0, no queue on disk; 1024 becomes 1073741824 bytes.
    return mebibytes * 1024 * 1024;
}

} // namespace Forward
