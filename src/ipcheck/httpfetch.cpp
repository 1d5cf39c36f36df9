#include "ipcheck/httpfetch.h"

#include "ipcheck/curllibrary.h"

#include <atomic>
#include <mutex>

namespace IpCheck {

namespace {

const char AcceptHeader[] = "Accept: text/html, */*";
const char UserAgent[] = "Mozilla/4.0 (compatible; MSIE 7.0b; Windows NT 6.0) ";

// The handles are freed through the loaded library's own functions.
struct EasyCleanup
{
    const CurlLibrary *curl = nullptr;
    void operator()(CURL *handle) const { curl->easy_cleanup(handle); }
};
struct MultiCleanup
{
    const CurlLibrary *curl = nullptr;
    void operator()(CURLM *handle) const { curl->multi_cleanup(handle); }
};
struct ListCleanup
{
    const CurlLibrary *curl = nullptr;
    void operator()(curl_slist *list) const { curl->slist_free_all(list); }
};

// The reply body as it arrives, up to the cap. A longer reply stops the
// transfer: returning fewer bytes than offered makes libcurl fail it.
struct Body
{
    QByteArray bytes;
    bool tooLong = false;
};

size_t appendToBody(char *data, size_t size, size_t count, void *target)
{
    auto *body = static_cast<Body *>(target);
    const qsizetype length = qsizetype(size * count);
    if (body->bytes.size() + length > HttpFetch::maxBodySize) {
        body->tooLong = true;
        return 0;
    }
    body->bytes.append(data, length);
    return size * count;
}

FetchResult failure(const QString &why)
{
    return {false, {}, why};
}

} // namespace

struct HttpFetch::Private
{
    // Made by setUpLocked(); `ready` publishes them to abort().
    const CurlLibrary *curl = nullptr;
    std::unique_ptr<curl_slist, ListCleanup> headers;
    std::unique_ptr<CURL, EasyCleanup> easy;
    // Runs the transfers, so that abort() can wake a fetch that waits on the
    // network (curl_multi_wakeup) instead of waiting for it to time out.
    std::unique_ptr<CURLM, MultiCleanup> multi;
    std::atomic<bool> ready{false};
    QString setUpFailure;
    // Held by a fetch and by the set-up.
    std::mutex busy;
    std::atomic<bool> aborted{false};
    std::atomic<long> connectTimeoutMs{15000};
    std::atomic<long> totalTimeoutMs{30000};

    void setUpLocked();
    bool setUpRequests();
    CURLcode perform();
};

// The handles are made once; the easy handle keeps its cookies for every later
// fetch.
void HttpFetch::Private::setUpLocked()
{
    if (ready)
        return;
    curl = loadCurlLibrary(&setUpFailure);
    if (curl == nullptr)
        return;
    headers = {curl->slist_append(nullptr, AcceptHeader), ListCleanup{curl}};
    easy = {curl->easy_init(), EasyCleanup{curl}};
    multi = {curl->multi_init(), MultiCleanup{curl}};
    if (!headers || !easy || !multi || !setUpRequests()) {
        setUpFailure = QStringLiteral("The HTTP client cannot be set up.");
        return;
    }
    setUpFailure.clear();
    ready = true;
}

// The settings every request shares. COOKIEFILE "" switches the in-memory
// cookie engine on without reading any file. A libcurl too old to restrict the
// protocols by name fails the set-up rather than fetch without the limit.
bool HttpFetch::Private::setUpRequests()
{
    CURL *handle = easy.get();
    curl->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    const bool limited = curl->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    curl->easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl->easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl->easy_setopt(handle, CURLOPT_USERAGENT, UserAgent);
    curl->easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl->easy_setopt(handle, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    // With a proxy set, no host name of the environment's no_proxy bypasses it.
    curl->easy_setopt(handle, CURLOPT_NOPROXY, "");
    curl->easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendToBody);
    // libcurl resolves names on a thread of its own; without this, removing a
    // transfer that timed out or was aborted waits for getaddrinfo, which a
    // silent DNS server holds for half a minute and more.
    curl->easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    return limited;
}

// The transfer of the easy handle, to its end or until abort() is called.
CURLcode HttpFetch::Private::perform()
{
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    curl->multi_add_handle(multi.get(), easy.get());
    while (!aborted) {
        int running = 0;
        if (curl->multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (const CURLMsg *message = curl->multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            }
            break;
        }
        curl->multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    curl->multi_remove_handle(multi.get(), easy.get());
    return result;
}

HttpFetch::HttpFetch() : d(std::make_unique<Private>()) {}

HttpFetch::~HttpFetch() = default;

void HttpFetch::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total)
{
    d->connectTimeoutMs = long(connect.count());
    d->totalTimeoutMs = long(total.count());
}

void HttpFetch::setUp()
{
    const std::lock_guard lock(d->busy);
    d->setUpLocked();
}

FetchResult HttpFetch::get(const QByteArray &url, const Proxy &proxy)
{
    const std::lock_guard lock(d->busy);
    d->setUpLocked();
    if (!d->ready)
        return failure(d->setUpFailure);
    if (!proxy.host.isEmpty() && proxy.port == 0)
        return failure(QStringLiteral("No proxy port is set."));

    CURL *handle = d->easy.get();
    Body body;
    char error[CURL_ERROR_SIZE] = {};
    d->curl->easy_setopt(handle, CURLOPT_URL, url.constData());
    // An empty proxy text means "no proxy", the environment's included.
    d->curl->easy_setopt(handle, CURLOPT_PROXY, proxy.host.constData());
    d->curl->easy_setopt(handle, CURLOPT_PROXYPORT, long(proxy.port));
    d->curl->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, d->connectTimeoutMs.load());
    d->curl->easy_setopt(handle, CURLOPT_TIMEOUT_MS, d->totalTimeoutMs.load());
    d->curl->easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    d->curl->easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = d->perform();
    d->curl->easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);

    if (d->aborted)
        return failure(QStringLiteral("The fetch was aborted."));
    if (body.tooLong)
        return failure(QStringLiteral("The reply is longer than %1 KiB.").arg(maxBodySize / 1024));
    if (code != CURLE_OK)
        return failure(QString::fromLatin1(error[0] != '\0' ? error : d->curl->easy_strerror(code)));
    long status = 0;
    d->curl->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return failure(QStringLiteral("The check site answered with status %1.").arg(status));
    return {true, body.bytes, {}};
}

void HttpFetch::abort()
{
    d->aborted = true;
    if (d->ready)
        d->curl->multi_wakeup(d->multi.get());
}

} // namespace IpCheck
