#pragma once

#include <QtGlobal>

// The passes over whole blocks of a daily file that run for every byte the
// search reads, so they decide how close it comes to one plain scan. Each
// looks at 16 bytes per step where the processor has SSE2 (every x86-64),
// otherwise at one byte per step.
namespace History {

// How many LF bytes [data, data + size) holds.
qint64 countLineFeeds(const char *data, qsizetype size);

// Whether [data, data + size) holds nothing but printable ASCII (0x20 to
// 0x7e) and line ends: LF, or CR right before LF. On such bytes a search of
// the stored bytes finds exactly what a search of the shown text finds.
bool isPlainText(const char *data, qsizetype size);

// Copies [data, data + size) to `out` with A-Z turned into a-z; every other
// byte stays, so an offset found in the copy is the same in the original.
void foldAsciiCase(const char *data, qsizetype size, char *out);

} // namespace History
