#include "streams/tlscontext.h"

#include "common/error.h"
#include "common/regularfile.h"

#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <vector>

namespace Streams {

namespace {

// Certificates, their chains and keys are a few kilobytes; a bundle of
// authorities stays well below this.
constexpr qint64 PemFileLimit = 8 * 1024 * 1024;

struct CertificateFree
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, CertificateFree>;

struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using MemoryBio = std::unique_ptr<BIO, BioFree>;

MemoryBio memoryBio(const QByteArray &text)
{
    return MemoryBio(BIO_new_mem_buf(text.constData(), int(text.size())));
}

// An encrypted key would otherwise have OpenSSL ask for its password on the terminal.
int noPassword(char *, int, int, void *)
{
    return 0;
}

// The file a setting names; an error that it cannot be read names the setting.
QByteArray readPemFile(const QString &setting, const QString &path)
{
    try {
        return Util::readRegularFile(path, PemFileLimit);
    } catch (const Util::Error &error) {
        throw Util::Error(setting + QStringLiteral(": ") + error.message());
    }
}

// The certificates of a PEM file in their order; other blocks are passed over.
std::vector<Certificate> readCertificates(const QString &setting, const QString &path)
{
    const QByteArray text = readPemFile(setting, path);
    const MemoryBio input = memoryBio(text);
    std::vector<Certificate> certificates;
    while (X509 *certificate = PEM_read_bio_X509(input.get(), nullptr, noPassword, nullptr))
        certificates.emplace_back(certificate);
    ERR_clear_error();
    if (certificates.empty())
        throw Util::Error(QStringLiteral("%1: \"%2\" holds no certificate (a PEM block from "
                                         "\"-----BEGIN CERTIFICATE-----\" to \"-----END CERTIFICATE-----\").")
                              .arg(setting, path));
    return certificates;
}

void useCertificateChain(SSL_CTX *context, const QString &path)
{
    std::vector<Certificate> chain = readCertificates(QStringLiteral("TlsCertificate"), path);
    if (SSL_CTX_use_certificate(context, chain.front().get()) != 1)
        throw Util::Error(QStringLiteral("TlsCertificate: the certificate in \"%1\" cannot be used: %2")
                              .arg(path, takeTlsError(QStringLiteral("unknown reason"))));
    for (size_t i = 1; i < chain.size(); ++i)
        SSL_CTX_add1_chain_cert(context, chain[i].get());
}

void usePrivateKey(SSL_CTX *context, const QString &path, const QString &certificatePath)
{
    const QByteArray text = readPemFile(QStringLiteral("TlsKey"), path);
    const MemoryBio input = memoryBio(text);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(input.get(), nullptr, noPassword, nullptr);
    if (!key) {
        ERR_clear_error();
        throw Util::Error(QStringLiteral("TlsKey: \"%1\" holds no private key that can be read without a "
                                         "password (a PEM block such as \"-----BEGIN PRIVATE KEY-----\").")
                              .arg(path));
    }
    const int used = SSL_CTX_use_PrivateKey(context, key);
    EVP_PKEY_free(key);
    if (used != 1 || SSL_CTX_check_private_key(context) != 1) {
        ERR_clear_error();
        throw Util::Error(
            QStringLiteral("TlsKey: the key in \"%1\" does not belong to the certificate in \"%2\".")
                .arg(path, certificatePath));
    }
}

void requireClientCertificates(SSL_CTX *context, const QString &path)
{
    X509_STORE *store = SSL_CTX_get_cert_store(context);
    for (const Certificate &authority : readCertificates(QStringLiteral("TlsClientCa"), path)) {
        X509_STORE_add_cert(store, authority.get());
        SSL_CTX_add_client_CA(context, authority.get());
    }
    ERR_clear_error();
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
}

} // namespace

TlsContext::TlsContext(const QString &certificateFile, const QString &keyFile, const QString &clientCaFile)
    : m_context(SSL_CTX_new(TLS_server_method()))
{
    if (!m_context)
        throw Util::Error(
            QStringLiteral("TLS cannot be set up: %1").arg(takeTlsError(QStringLiteral("unknown reason"))));
    try {
        SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
        // Senders hold their connection for long: resuming sessions saves
        // nothing worth the tickets written after every handshake.
        SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_num_tickets(m_context, 0);
        SSL_CTX_set_options(m_context, SSL_OP_NO_RENEGOTIATION);
        // Records read ahead: one read from the socket for several records
        // of a flood, instead of two (header, then body) for each.
        SSL_CTX_set_read_ahead(m_context, 1);
        useCertificateChain(m_context, certificateFile);
        usePrivateKey(m_context, keyFile, certificateFile);
        if (!clientCaFile.isEmpty())
            requireClientCertificates(m_context, clientCaFile);
    } catch (...) {
        SSL_CTX_free(m_context);
        throw;
    }
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_context);
}

QString takeTlsError(const QString &fallback)
{
    const unsigned long error = ERR_get_error();
    ERR_clear_error();
    const char *reason = error ? ERR_reason_error_string(error) : nullptr;
    return reason ? QString::fromLatin1(reason) : fallback;
}

} // namespace Streams
