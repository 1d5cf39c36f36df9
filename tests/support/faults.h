#pragma once

// Real faults for the tests: a small tmpfs for a full disk and bind mounts,
// both in a private mount namespace of the test process, so nothing outside
// the test sees them. They need root (CAP_SYS_ADMIN); each function returns an
// empty text when it worked and otherwise the reason, for QSKIP.

#include <QString>

namespace Faults {

// Mounts a tmpfs of `bytes` bytes on the existing directory `directory`.
QString mountTmpfs(const QString &directory, qint64 bytes);

// Bind-mounts `source` (a file or a directory) on `target`, read-only if asked.
QString bindMount(const QString &source, const QString &target, bool readOnly);

// Unmounts what was mounted on `target`.
void unmount(const QString &target);

// Fills the file system of `directory` with the file `directory`/filler until
// not one more byte fits, then frees `bytesLeft` bytes of it again (a multiple
// of the page size). Returns the filler's path, or an empty text on failure.
QString fillFileSystem(const QString &directory, qint64 bytesLeft = 0);

} // namespace Faults

#define QSKIP_UNLESS(fault)                                                                                  \
    do {                                                                                                     \
        if (const QString reason = (fault); !reason.isEmpty())                                               \
            QSKIP(qPrintable(reason));                                                                       \
    } while (false)
