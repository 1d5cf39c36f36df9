#include "syslog/sockets/shortslice.h"

#include <cstdint>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Syslog {

namespace {

// The kernel's struct sched_attr; glibc before 2.41 does not declare it.
struct SchedulingAttributes
{
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // the slice, for the normal policy
    std::uint64_t deadline;
    std::uint64_t period;
};

// The thread keeps its policy (normal, batch or idle, as the program was started with).
constexpr std::uint64_t KeepPolicy = 0x08; // SCHED_FLAG_KEEP_POLICY

} // namespace

void askForShortTimeSlice()
{
    SchedulingAttributes attributes{};
    attributes.size = sizeof attributes;
    attributes.flags = KeepPolicy;
    attributes.nice = ::getpriority(PRIO_PROCESS, 0); // this thread's: Linux keeps niceness per thread
    attributes.runtime = ShortSliceNs;
    ::syscall(SYS_sched_setattr, 0, &attributes, 0);
}

} // namespace Syslog
