#pragma once

// A receiving thread runs for microseconds at a time and then waits again. On
// Linux 6.12 and later it can say so: with a short time slice the scheduler
// lets it run as soon as a datagram wakes it, instead of after the rest of the
// slice of whatever runs on that processor (the UI thread amid a flood, for up
// to a clock tick). That wait, not the reading, is what overflows a small
// receive buffer. Kernels that do not know custom slices ignore the request.
namespace Syslog {

// The slice asked for: the shortest the kernel grants.
constexpr unsigned long long ShortSliceNs = 100'000;

// Asks for the short slice for the calling thread, keeping its policy and
// niceness. A refusal changes nothing, so it is not reported.
void askForShortTimeSlice();

} // namespace Syslog
