#pragma once

#include <QString>

typedef struct ssl_ctx_st SSL_CTX;

// The server side of syslog over TLS (OpenSSL): TLS 1.2 or newer, the
// server's certificate (with the chain that follows it in its file) and its
// key from PEM files, and, when a file of authorities is given, a certificate
// required from every client and checked against them (any certificate they
// signed is taken; its names are not looked at). The files are read as
// regular files only, and a key is never asked a password for.
namespace Streams {

class TlsContext
{
public:
    // Throws Util::Error naming the file and what is wrong with it.
    TlsContext(const QString &certificateFile, const QString &keyFile, const QString &clientCaFile);
    ~TlsContext();

    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    SSL_CTX *get() const { return m_context; }

private:
    SSL_CTX *m_context;
};

// The text of OpenSSL's last error on this thread ("unknown protocol"),
// clearing its queue; `fallback` when it has none.
QString takeTlsError(const QString &fallback);

} // namespace Streams
