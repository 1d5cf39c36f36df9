#pragma once

#include <QByteArray>
#include <QList>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A loopback HTTP server for the IP check's tests, on threads of its own, so
// that it also answers a fetch that blocks the test's thread. It answers every
// request with the scripted response (one connection per request, each served
// by its own thread), records each request head it reads, and can hold its
// answers back until released. As the
// target of an absolute-form request line it serves as an HTTP proxy too.
class HttpFixture
{
public:
    HttpFixture();
    ~HttpFixture();
    HttpFixture(const HttpFixture &) = delete;
    HttpFixture &operator=(const HttpFixture &) = delete;

    quint16 port() const { return m_port; }
    QByteArray url(const QByteArray &path = "/ip") const;

    // A whole response: status line, the given header lines (each ending in
    // CR LF), Content-Length, Connection: close and `body`.
    static QByteArray response(const QByteArray &body, const QByteArray &status = "200 OK",
                               const QByteArray &headers = {});

    void respondWith(const QByteArray &response);
    // A 200 response whose body is `length` bytes, streamed rather than held.
    void respondWithLongBody(qint64 length);
    // From now on answers wait until release() (or the server's end).
    void hold();
    void release();

    // The request heads seen so far, each line with its CR LF, without the
    // blank line that ends the head.
    QList<QByteArray> requests() const;
    qsizetype requestCount() const;

private:
    void serve();
    void answer(int client);
    bool waitReadable(int fd, int timeoutMs = -1) const;

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    QByteArray m_response;
    qint64 m_streamedBody = 0; // bytes sent after m_response
    bool m_holding = false;
    bool m_stopping = false;
    QList<QByteArray> m_requests;
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

// A loopback port that refuses connections: bound, never listening.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    QByteArray url() const;

private:
    int m_socket = -1;
    quint16 m_port = 0;
};
