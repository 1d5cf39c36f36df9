/*
 * Wraps the kernel's maximum socket receive buffer size. It reads the value once at construction,
 * writes new values only when they differ from the last one written, and writes the original back
 * on restore or destruction. The original is formatted into a static buffer up front, so the
 * signal-handler path only needs open, write and close.
 */
#include "bufferlimit.h"

#include "machine.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace Bench {

namespace {

constexpr const char *RmemMaxPath = "/proc/sys/net/core/rmem_max";

// The original value as text, prepared in advance for the signal handler.
char restoreText[32] = "";

bool writeValue(const char *text)
{
    const int descriptor = ::open(RmemMaxPath, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const size_t length = std::strlen(text);
    // A short write counts as failure, like a failed open.
    const bool written = ::write(descriptor, text, length) == ssize_t(length);
    ::close(descriptor);
    return written;
}

} // namespace

BufferLimit::BufferLimit() : m_original(readNumberFile(RmemMaxPath, -1)), m_current(m_original)
{
    // When the read fails (-1) or gives zero, the text stays empty, and neither restore path
    // writes anything.
    if (m_original > 0)
        std::snprintf(restoreText, sizeof restoreText, "%ld\n", m_original);
}

BufferLimit::~BufferLimit()
{
    restore();
}

void BufferLimit::set(long bytes)
{
    if (bytes == m_current)
        return;
    // On failure this throws and leaves m_current unchanged.
    if (!writeValue((std::to_string(bytes) + "\n").c_str()))
        throw std::runtime_error(std::string("cannot write ") + RmemMaxPath +
                                 " (run as root, in the initial network namespace)");
    m_current = bytes;
}

void BufferLimit::restore()
{
    // m_current changes only after a successful write, so a failed restore is tried again by a
    // later call.
    if (m_original > 0 && m_current != m_original && writeValue(restoreText))
        m_current = m_original;
}

void BufferLimit::restoreFromSignalHandler()
{
    if (restoreText[0] != '\0')
        writeValue(restoreText);
}

} // namespace Bench
