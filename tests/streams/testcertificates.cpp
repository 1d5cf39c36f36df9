/*
 * Builds X.509 certificates and keys in memory with OpenSSL and passes them around only as PEM
 * text. make does the work for both public makers: a new P-256 key, a serial from a counter shared
 * by all calls, the common name, and the extensions for an authority or a leaf. It then signs with
 * the issuer's key, read back from its PEM, or with the certificate's own key. The Free deleter
 * lets unique_ptr free each OpenSSL object on every return path.
 */
#include "testcertificates.h"

#include <QFile>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace TestCertificates {

namespace {

struct Free
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(X509 *certificate) const { X509_free(certificate); }
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Certificate = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The BIO's memory is copied into the QByteArray, so the text outlives the Bio that owns it.
    return QByteArray(data, qsizetype(length));
}

QByteArray keyPem(EVP_PKEY *key)
{
    const Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio.get());
}

QByteArray certificatePem(X509 *certificate)
{
    const Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    return bioText(bio.get());
}

Key readKey(const QByteArray &pem)
{
    const Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Certificate readCertificate(const QByteArray &pem)
{
    const Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Pem make(const QByteArray &commonName, const Pem *issuer, bool authority)
{
    Key key(EVP_EC_gen("P-256"));
    Certificate certificate(X509_new());
    // Version value 2 means X.509 v3, which extensions need.
    X509_set_version(certificate.get(), 2);
    // The counter lives across calls for the whole process, so certificates get serials 1, 2, 3 in
    // the order they are made.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);
    X509_set_pubkey(certificate.get(), key.get());

    Certificate issuerCertificate = issuer ? readCertificate(issuer->certificate) : nullptr;
    Key issuerKey = issuer ? readKey(issuer->key) : nullptr;
    // With no issuer, the certificate is its own signer: its issuer name is its own subject, and
    // its own key signs it.
    X509 *signer = issuer ? issuerCertificate.get() : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    if (authority) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate.get(), signer, NID_basic_constraints, "CA:FALSE");
        // These names match the host the TLS client checks, localhost, and the loopback addresses
        // the tests connect to.
        addExtension(certificate.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    }
    X509_sign(certificate.get(), issuer ? issuerKey.get() : key.get(), EVP_sha256());
    return {certificatePem(certificate.get()), keyPem(key.get())};
}

} // namespace

Pem makeAuthority(const QByteArray &commonName)
{
    return make(commonName, nullptr, true);
}

Pem makeCertificate(const QByteArray &commonName, const Pem &issuer)
{
    // An issuer with no certificate text gives a self-signed leaf, not an authority.
    return make(commonName, issuer.certificate.isEmpty() ? nullptr : &issuer, false);
}

QByteArray encryptedKey(const Pem &pem, const QByteArray &password)
{
    const Key key = readKey(pem.key);
    const Bio bio(BIO_new(BIO_s_mem()));
    // The password goes with its length, so it needs no terminating zero; the output is encrypted
    // PKCS#8 PEM.
    PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), EVP_aes_256_cbc(), password.constData(),
                                  int(password.size()), nullptr, nullptr);
    return bioText(bio.get());
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace TestCertificates
