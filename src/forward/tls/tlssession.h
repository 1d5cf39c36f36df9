#pragma once

#include "forward/tls/tlscontext.h"

#include <QByteArray>
#include <QString>
#include <optional>

typedef struct ssl_st SSL;

// TLS on a connected, non-blocking TCP socket: the handshake, with the
// receiver's certificate checked for the host that was asked for (a name, or
// an address written as one), then writing. Nothing is ever sent before the
// handshake has succeeded, and a failed one is never followed by plain text.
// The session does not wait: each step says what the socket must become ready
// for (poll events) before it is tried again, so its owner waits as it does
// for plain TCP, watching its wake-up descriptor too.
namespace Forward {

class TlsSession
{
public:
    TlsSession(const TlsContext &context, int descriptor, const QByteArray &host);
    ~TlsSession();

    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    struct Step
    {
        qsizetype count = 0; // bytes written (write only)
        short waitFor = 0;   // POLLIN or POLLOUT: try again once the socket is ready for it
        std::optional<QString> failure;
    };

    // Done when nothing is to be waited for and nothing failed.
    Step handshake();
    // Writes from `data` (up to `size` bytes); after a step that must wait,
    // the next call must offer the same bytes again.
    Step write(const char *data, qsizetype size);
    // Reads and drops whatever the receiver sends (TLS 1.3 session tickets,
    // alerts); true when it has closed the connection or it broke.
    bool drain();
    // Tells the receiver that nothing more comes (close_notify), without
    // waiting for its answer.
    void close();

private:
    enum class Stage
    {
        Handshake,
        Writing,
    };
    Step failed(int result, Stage stage);

    SSL *m_session;
    QByteArray m_host;
    bool m_failed = false;
};

} // namespace Forward
