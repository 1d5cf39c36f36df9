#pragma once

#include <QByteArray>
#include <QString>

// The program's own files (settings, lists, tables, logs) are opened only when
// they are regular files: a FIFO in their place would block the UI thread for
// good, and a device (or a link to one) would be read without end. Every open
// here is non-blocking until the file is known to be regular, and a file far
// beyond any sane size is refused with an error that names it.
namespace Util {

// Limits for the files the program reads whole.
constexpr qint64 SettingsFileLimit = qint64(1) << 20; // config.cfg, proxy.txt, MY_IP.txt, corvane.ini
constexpr qint64 PortTableLimit = qint64(64) << 20;   // port.csv

// The whole content of `path`. Throws Util::Error naming the file when it
// cannot be opened, is not a regular file, is larger than `limit` bytes or
// cannot be read.
QByteArray readRegularFile(const QString &path, qint64 limit);

// Throws Util::Error naming the file when `path` exists but is not a regular
// file or is larger than `limit` bytes; for readers that open the file
// themselves (QSettings).
void checkRegularFile(const QString &path, qint64 limit);

// Opens `path` with open(2) `flags` (O_WRONLY, O_APPEND, O_CREAT...) and
// returns the descriptor, or throws Util::Error naming the file when it cannot
// be opened or is not a regular file. The descriptor blocks as usual.
int openRegularFile(const QString &path, int flags);

// The system's text for an errno value, for example "No space left on device".
QString systemErrorText(int error);

} // namespace Util
