#pragma once

#include <QString>

typedef struct ssl_ctx_st SSL_CTX;

// The client side of TLS as the forwarder speaks it (OpenSSL): TLS 1.2 or
// newer, and the receiver's certificate checked against the system's
// certificate authorities or, when a file is named, against the certificates
// in that file alone. A certificate in that file need not be a root: an
// intermediate authority or the receiver's own certificate is trusted as
// well. The host name is checked by each session (see TlsSession).
namespace Forward {

class TlsContext
{
public:
    // Throws Util::Error naming the file when `caFile` (empty: the system's
    // authorities) cannot be read or holds no PEM certificate.
    explicit TlsContext(const QString &caFile);
    ~TlsContext();

    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    SSL_CTX *get() const { return m_context; }

private:
    SSL_CTX *m_context;
};

// Reads `caFile` and throws Util::Error naming it unless it holds at least one
// PEM certificate; cheaper than a context, for checking a setting.
void checkCaFile(const QString &caFile);

} // namespace Forward
