#include "forward/tls/tlscontext.h"

#include "common/error.h"
#include "common/regularfile.h"

#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <vector>

namespace Forward {

namespace {

// A bundle of every authority of a distribution is well below 1 MiB.
constexpr qint64 CaFileLimit = 8 * 1024 * 1024;

struct CertificateFree
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, CertificateFree>;

// The certificates of a PEM file, read as a regular file (never a FIFO that
// would block). Other PEM blocks (keys, parameters) are passed over.
std::vector<Certificate> readCertificates(const QString &caFile)
{
    const QByteArray text = Util::readRegularFile(caFile, CaFileLimit);
    std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(text.constData(), int(text.size())),
                                                    &BIO_free);
    std::vector<Certificate> certificates;
    for (;;) {
        X509 *certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr);
        if (!certificate)
            break;
        certificates.emplace_back(certificate);
    }
    // Reading stops at the end of the text or at a block that is no
    // certificate; neither is an error as long as certificates were found.
    ERR_clear_error();
    if (certificates.empty())
        throw Util::Error(
            QStringLiteral("\"%1\" holds no certificate: a file of certificate authorities holds "
                           "one or more blocks from \"-----BEGIN CERTIFICATE-----\" to "
                           "\"-----END CERTIFICATE-----\".")
                .arg(caFile));
    return certificates;
}

} // namespace

TlsContext::TlsContext(const QString &caFile) : m_context(SSL_CTX_new(TLS_client_method()))
{
    if (!m_context)
        throw Util::Error(QStringLiteral("TLS cannot be set up: %1")
                              .arg(QString::fromLatin1(ERR_reason_error_string(ERR_get_error()))));
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    // A write that the socket takes only in part is taken up again later with
    // the rest of the same bytes, from wherever they then lie.
    SSL_CTX_set_mode(m_context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (caFile.isEmpty()) {
        SSL_CTX_set_default_verify_paths(m_context);
        ERR_clear_error();
        return;
    }
    try {
        X509_STORE *store = SSL_CTX_get_cert_store(m_context);
        for (const Certificate &certificate : readCertificates(caFile))
            X509_STORE_add_cert(store, certificate.get());
        X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
        ERR_clear_error();
    } catch (...) {
        SSL_CTX_free(m_context);
        throw;
    }
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_context);
}

void checkCaFile(const QString &caFile)
{
    readCertificates(caFile);
}

} // namespace Forward
