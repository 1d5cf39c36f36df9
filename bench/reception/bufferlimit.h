#pragma once

// net.core.rmem_max, the kernel's limit on what a socket may ask for as its
// receive buffer, set for a part of the run and put back afterwards: when the
// benchmark ends, fails, or is stopped by a signal.
namespace Bench {

class BufferLimit
{
public:
    BufferLimit(); // remembers the value found
    ~BufferLimit();

    BufferLimit(const BufferLimit &) = delete;
    BufferLimit &operator=(const BufferLimit &) = delete;

    // Throws std::runtime_error when the value cannot be written (not root).
    void set(long bytes);
    void restore();
    long original() const { return m_original; }

    // For a signal handler: writes the remembered value back (async-signal-safe).
    static void restoreFromSignalHandler();

private:
    long m_original;
    long m_current;
};

} // namespace Bench
