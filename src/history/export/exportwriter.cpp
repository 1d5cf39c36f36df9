#include "history/export/exportwriter.h"

#include "common/error.h"
#include "common/regularfile.h"

#include <QSaveFile>
#include <cerrno>
#include <unistd.h>

namespace History {

namespace {

// Records are gathered into chunks of about this size before each write.
constexpr qsizetype ChunkBytes = 4 << 20;

// Writes all of `bytes`; returns 0, or the errno of the write that failed.
int writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        written += count;
    }
    return 0;
}

} // namespace

ExportEnd exportLines(const QList<QByteArray> &lines, const QString &path, ExportFormat format,
                      const Util::RegionalFormats &formats, const ExportProgress &progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Util::cannotCreateFile(path, file.errorString());
    // Chunks go straight to the scratch file's descriptor: past Qt's buffer,
    // a failed write keeps its reason (errno), such as a full disk.
    const auto writeChunk = [&](const QByteArray &chunk) {
        if (const int error = writeAll(file.handle(), chunk)) {
            file.cancelWriting();
            throw Util::cannotCreateFile(path, Util::systemErrorText(error));
        }
    };

    RecordWriter writer(format, formats);
    QByteArray chunk = writer.header();
    chunk.reserve(ChunkBytes + (64 << 10));
    qsizetype done = 0;
    do {
        while (done < lines.size() && chunk.size() < ChunkBytes)
            writer.append(lines[done++], chunk);
        writeChunk(chunk);
        // Kept at its size: allocating the chunk anew costs more than filling it.
        chunk.resize(0);
        if (progress && !progress(done)) {
            file.cancelWriting();
            return ExportEnd::Cancelled;
        }
    } while (done < lines.size());
    if (!file.commit())
        throw Util::cannotCreateFile(path, file.errorString());
    return ExportEnd::Written;
}

} // namespace History
