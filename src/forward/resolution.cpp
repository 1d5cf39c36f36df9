#include "forward/resolution.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Forward {

// Only the C library and the standard library in here: the resolving thread
// may outlive the forwarder, and even the program's own shutdown.
struct Resolution::Shared
{
    Shared() : readyDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Shared()
    {
        if (readyDescriptor >= 0)
            ::close(readyDescriptor);
    }

    // getaddrinfo() for the host and port, with `flags`; false when it gave no
    // answer, with the reason in `error`.
    bool resolve(const std::string &host, const std::string &port, int socketType, int flags)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = socketType;
        hints.ai_flags = flags;
        addrinfo *first = nullptr;
        error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &first);
        systemError = errno;
        if (error != 0)
            return false;
        for (const addrinfo *address = first; address; address = address->ai_next) {
            SocketAddress copy;
            std::memcpy(&copy.storage, address->ai_addr, address->ai_addrlen);
            copy.length = address->ai_addrlen;
            addresses.push_back(copy);
        }
        ::freeaddrinfo(first);
        return true;
    }

    void finish()
    {
        done.store(true, std::memory_order_release);
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(readyDescriptor, &one, sizeof one);
    }

    const int readyDescriptor;
    std::atomic<bool> done = false;
    // Written by the resolving thread before `done`, read by the owner after it.
    int error = 0;
    int systemError = 0;
    std::vector<SocketAddress> addresses;
};

Resolution::Resolution(const QByteArray &host, quint16 port, int socketType)
    : m_shared(std::make_shared<Shared>())
{
    if (m_shared->readyDescriptor < 0) {
        m_shared->error = EAI_SYSTEM;
        m_shared->systemError = errno;
        m_shared->done = true;
        return;
    }
    const std::string hostText = host.toStdString();
    const std::string portText = std::to_string(port);
    // A link-local address whose interface is missing is no name either.
    if (m_shared->resolve(hostText, portText, socketType, AI_NUMERICHOST | AI_NUMERICSERV) ||
        m_shared->error != EAI_NONAME || host.contains('%')) {
        m_shared->finish();
        return;
    }
    try {
        std::thread([shared = m_shared, hostText, portText, socketType] {
            shared->resolve(hostText, portText, socketType, AI_NUMERICSERV);
            shared->finish();
        }).detach();
    } catch (const std::system_error &startFailed) {
        m_shared->error = EAI_SYSTEM;
        m_shared->systemError = startFailed.code().value();
        m_shared->finish();
    }
}

Resolution::~Resolution() = default;

int Resolution::readyDescriptor() const
{
    return m_shared->readyDescriptor;
}

bool Resolution::isDone() const
{
    return m_shared->done.load(std::memory_order_acquire);
}

const std::vector<SocketAddress> &Resolution::addresses() const
{
    return m_shared->addresses;
}

std::optional<QString> Resolution::failure() const
{
    if (m_shared->error == 0)
        return std::nullopt;
    if (m_shared->error == EAI_SYSTEM)
        return QString::fromLocal8Bit(std::strerror(m_shared->systemError));
    return QString::fromLocal8Bit(::gai_strerror(m_shared->error));
}

} // namespace Forward
