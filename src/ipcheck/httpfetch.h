#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

// The HTTP client of the IP check (IdHTTP1), on libcurl. One client serves
// every check of the program's run: it keeps the cookies that check sites set
// and sends them back on later checks, and may keep the connection open. Each
// check is one HTTP/1.1 GET; redirects are not followed, and any status outside
// 2xx is a failure. A fetch blocks its thread and returns a value: it never
// throws. A reply body longer than maxBodySize is a failure, so a check site
// can never fill the memory or the IP history. libcurl is loaded and set up by the first setUp() or fetch,
// not at construction: a program run that never checks never pays for it.
namespace IpCheck {

// The HTTP proxy every request goes through; an empty host means none (proxy
// variables of the environment are never used).
struct Proxy
{
    QByteArray host;
    quint16 port = 0;
};

// The reply body when `ok`, or why there is none.
struct FetchResult
{
    bool ok = false;
    QByteArray body;
    QString failure;
};

class HttpFetch
{
public:
    // Any check site's reply fits in this many bytes.
    static constexpr qsizetype maxBodySize = 64 * 1024;

    HttpFetch();
    ~HttpFetch();
    HttpFetch(const HttpFetch &) = delete;
    HttpFetch &operator=(const HttpFetch &) = delete;

    // Limits of every later fetch: reaching either one is a failure. The
    // connect limit covers name resolution too. Callable from any thread.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);

    // Sets libcurl up unless that is done. curl_global_init must not race
    // another thread, so the owner calls this on its own thread before it hands
    // the first fetch to a worker. A failure is kept and reported by the
    // fetches; a later call tries again.
    void setUp();

    // One GET of `url`, used as it stands; sets libcurl up first if needed.
    // One fetch at a time: a second caller waits until the first is done.
    FetchResult get(const QByteArray &url, const Proxy &proxy);

    // Callable from any thread, for the end of the program: the running fetch
    // fails at once, and so does every later one.
    void abort();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace IpCheck
