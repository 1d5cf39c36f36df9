// A helper of tst_httpfetch: one fetch in a process of its own, so that the
// test can run it in a private mount namespace with a resolv.conf of its own.
// Usage: fetchprobe URL CONNECT_MS TOTAL_MS ABORT_AFTER_MS (0: never aborted).
// Prints "ok" or "failed", then the milliseconds until the fetch returned.
#include "ipcheck/httpfetch.h"

#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fputs("usage: fetchprobe URL CONNECT_MS TOTAL_MS ABORT_AFTER_MS\n", stderr);
        return 2;
    }
    IpCheck::HttpFetch fetch;
    fetch.setTimeouts(std::chrono::milliseconds(std::atol(argv[2])),
                      std::chrono::milliseconds(std::atol(argv[3])));
    fetch.setUp();
    const long abortAfter = std::atol(argv[4]);
    std::thread aborter;
    if (abortAfter > 0) {
        aborter = std::thread([&fetch, abortAfter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(abortAfter));
            fetch.abort();
        });
    }
    QElapsedTimer elapsed;
    elapsed.start();
    const IpCheck::FetchResult result = fetch.get(argv[1], {});
    std::printf("%s %lld\n", result.ok ? "ok" : "failed", static_cast<long long>(elapsed.elapsed()));
    std::fflush(stdout);
    if (aborter.joinable())
        aborter.join();
    return 0;
}
