/*
 * Moves the constructing thread into a new network namespace whose lo is brought up and given
 * fe80::1/64, and moves it back in the destructor. Failures are kept as text in m_problem rather
 * than thrown.
 */
#include "privatenetwork.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString systemError(const char *what)
{
    return QStringLiteral("%1 failed: %2")
        .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

QString setUpLoopback()
{
    const int control = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq up{};
    std::strcpy(up.ifr_name, "lo");
    // A new namespace's lo starts down.
    up.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    if (::ioctl(control, SIOCSIFFLAGS, &up) != 0) {
        ::close(control);
        return systemError("bringing lo up");
    }
    // The kernel's in6_ifreq: address, prefix length, interface.
    struct
    {
        in6_addr address;
        quint32 prefixLength;
        int interface;
    } linkLocal{};
    ::inet_pton(AF_INET6, "fe80::1", &linkLocal.address);
    linkLocal.prefixLength = 64;
    linkLocal.interface = int(::if_nametoindex("lo"));
    // SIOCSIFADDR on an AF_INET6 socket reads the struct above, so the interface is given by
    // index, not by name.
    const bool added = ::ioctl(control, SIOCSIFADDR, &linkLocal) == 0;
    ::close(control);
    return added ? QString() : systemError("adding fe80::1 to lo");
}

} // namespace

PrivateNetwork::PrivateNetwork()
{
    if (::geteuid() != 0) {
        m_problem = QStringLiteral("needs root for a network namespace (tests run as root in CI)");
        return;
    }
    // The old namespace must be opened before unshare, since afterwards this path names the new
    // one; the destructor's setns needs this descriptor.
    m_previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_previous < 0 || ::unshare(CLONE_NEWNET) != 0) {
        m_problem = systemError("unshare(CLONE_NEWNET)");
        return;
    }
    m_problem = setUpLoopback();
}

PrivateNetwork::~PrivateNetwork()
{
    if (m_previous >= 0) {
        ::setns(m_previous, CLONE_NEWNET);
        ::close(m_previous);
    }
}
