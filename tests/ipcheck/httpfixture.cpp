#include "httpfixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back; any
// failing step throws.
int boundLoopbackSocket(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a loopback socket");
    *port = ntohs(address.sin_port);
    return fd;
}

QByteArray loopbackUrl(quint16 port, const QByteArray &path)
{
    return "http://127.0.0.1:" + QByteArray::number(port) + path;
}

} // namespace

HttpFixture::HttpFixture() : m_response(response("203.0.113.7"))
{
    m_listener = boundLoopbackSocket(&m_port);
    // The pipe is the wake channel used by waitReadable and the destructor.
    if (::listen(m_listener, 16) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on loopback");
    // Started last, so every member the thread reads is already set.
    m_thread = std::thread([this] { serve(); });
}

HttpFixture::~HttpFixture()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex before the notify, so an answer waiting in m_released sees it and
        // returns without sending.
        m_stopping = true;
    }
    m_released.notify_all();
    // The byte is never read, so the pipe stays readable and every poll in serve() and answer()
    // returns from now on.
    const char byte = 0;
    (void)!::write(m_wake[1], &byte, 1);
    // serve() alone adds to m_connections, so joining it first means the vector no longer changes
    // while its threads are joined.
    m_thread.join();
    for (std::thread &connection : m_connections)
        connection.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

QByteArray HttpFixture::url(const QByteArray &path) const
{
    return loopbackUrl(m_port, path);
}

// For example, response("x") gives "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection:
// close\r\n\r\nx".
QByteArray HttpFixture::response(const QByteArray &body, const QByteArray &status, const QByteArray &headers)
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void HttpFixture::respondWith(const QByteArray &response)
{
    const std::lock_guard lock(m_mutex);
    m_response = response;
}

void HttpFixture::respondWithLongBody(qint64 length)
{
    const std::lock_guard lock(m_mutex);
    // Only the head is stored here; answer() sends the body bytes after it.
    m_response =
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    m_streamedBody = length;
}

void HttpFixture::hold()
{
    const std::lock_guard lock(m_mutex);
    m_holding = true;
}

void HttpFixture::release()
{
    {
        const std::lock_guard lock(m_mutex);
        m_holding = false;
    }
    m_released.notify_all();
}

QList<QByteArray> HttpFixture::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

qsizetype HttpFixture::requestCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests.size();
}

// True when `fd` is readable; false on time-out or when the server stops (the
// wake pipe stays readable from then on).
bool HttpFixture::waitReadable(int fd, int timeoutMs) const
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    // A readable wake pipe overrides a readable fd, so once the server is stopping this is false
    // even for data that has arrived; a poll error or time-out is false too.
    return ::poll(fds, 2, timeoutMs) > 0 && fds[1].revents == 0 && fds[0].revents != 0;
}

void HttpFixture::serve()
{
    // Ends only when the server stops; a failed accept just waits for the next connection.
    while (waitReadable(m_listener)) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            m_connections.emplace_back([this, client] {
                answer(client);
                ::close(client);
            });
        }
    }
}

void HttpFixture::answer(int client)
{
    QByteArray head;
    char buffer[4096];
    // Reads until the blank line that ends the head; a request body is not read.
    while (!head.contains("\r\n\r\n")) {
        if (!waitReadable(client))
            return;
        const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
        if (received <= 0)
            return;
        head.append(buffer, received);
    }
    QByteArray reply;
    qint64 streamedBody = 0;
    {
        std::unique_lock lock(m_mutex);
        // indexOf + 2 keeps the CR LF of the last header line and drops the blank line.
        m_requests.append(head.left(head.indexOf("\r\n\r\n") + 2));
        m_released.wait(lock, [this] { return !m_holding || m_stopping; });
        if (m_stopping)
            return;
        // A copy of its own: the test may replace the response meanwhile.
        reply = QByteArray(m_response.constData(), m_response.size());
        streamedBody = m_streamedBody;
    }
    const auto sendAll = [client](const char *data, qsizetype size) {
        for (qsizetype sent = 0; sent < size;) {
            // MSG_NOSIGNAL turns a client that hung up into a failed send instead of a SIGPIPE.
            const ssize_t written = ::send(client, data + sent, size_t(size - sent), MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            sent += written;
        }
        return true;
    };
    if (!sendAll(reply.constData(), reply.size()))
        return;
    const QByteArray chunk(64 * 1024, '7');
    // Sent in 64 KiB pieces with the last one cut to what is left: 100 KiB goes out as 64 KiB plus
    // 36 KiB.
    for (qint64 left = streamedBody; left > 0; left -= chunk.size()) {
        if (!sendAll(chunk.constData(), qsizetype(std::min<qint64>(left, chunk.size()))))
            return;
    }
    // Let the client read to the end and hang up first, so that closing here
    // cannot reset the connection under the response.
    ::shutdown(client, SHUT_WR);
    // Drains until the client closes, the server stops or 5 s pass without data.
    while (waitReadable(client, 5000) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
    }
}

RefusingPort::RefusingPort()
{
    // Bound but never listening, so connecting to this port is refused.
    m_socket = boundLoopbackSocket(&m_port);
}

RefusingPort::~RefusingPort()
{
    ::close(m_socket);
}

QByteArray RefusingPort::url() const
{
    return loopbackUrl(m_port, "/ip");
}
