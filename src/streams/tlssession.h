#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

typedef struct ssl_st SSL;

// TLS on one accepted, non-blocking TCP connection: the server's handshake,
// then reading. Nothing waits: a step that cannot go on says what the socket
// must become ready for (poll events), and the caller tries again then. Only
// alerts are ever written to the client.
namespace Streams {

class TlsContext;

class TlsSession
{
public:
    TlsSession(const TlsContext &context, int descriptor);
    ~TlsSession();

    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    struct Step
    {
        qsizetype bytes = 0; // read (read only)
        short waitFor = 0;   // POLLIN or POLLOUT: try again once the socket is ready for it
        bool ended = false;  // the client closed the connection
        std::optional<QString> failure;
    };

    // Done when nothing is to be waited for and nothing failed.
    Step handshake();
    // Reads up to `size` bytes of the stream into `buffer`.
    Step read(char *buffer, qsizetype size);
    // Whether read bytes wait inside the session, which polling the socket does not show.
    bool hasBuffered() const;
    // Tells the client that nothing more is read (close_notify), without
    // waiting for its answer.
    void close();

private:
    Step failed(int result);

    SSL *m_session;
};

} // namespace Streams
