/*
 * Generates throwaway TLS files: a P-256 server key and a server certificate, signed either by
 * itself or by a freshly made authority, all written as PEM into the given directory.
 * newCertificate builds and signs one X.509 certificate, adding extensions through addExtension,
 * and writePem encodes either a certificate or a key. create() reports a failure in Files::problem
 * instead of throwing.
 */
#include "testpki.h"

#include <QFile>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace TestPki {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey()
{
    return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

bool addExtension(X509 *certificate, X509 *issuer, int nid, const QByteArray &value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer and subject given here let extensions such as the subject key identifier be
    // computed; with no config database, values cannot refer to configuration sections.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

Certificate newCertificate(const QByteArray &commonName, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey,
                           long serial, const QList<QPair<int, QByteArray>> &extensions)
{
    Certificate certificate(X509_new(), &X509_free);
    // Version numbers count from zero, so 2 makes an X.509 v3 certificate, the version that
    // carries extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago, so a peer whose clock runs a little behind still accepts it, until
    // seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);
    // With no issuer the certificate names itself, which needs the subject set just above.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer ? issuer : certificate.get()));
    X509_set_pubkey(certificate.get(), key);
    // The public key is set first so a "hash" subject key identifier can be derived from it; any
    // failing extension returns a null certificate.
    for (const auto &[nid, value] : extensions) {
        if (!addExtension(certificate.get(), issuer ? issuer : certificate.get(), nid, value))
            return Certificate(nullptr, &X509_free);
    }
    // Signing comes last because the signature covers every field set before it.
    if (X509_sign(certificate.get(), issuerKey, EVP_sha256()) == 0)
        return Certificate(nullptr, &X509_free);
    return certificate;
}

bool writePem(const QString &path, X509 *certificate, EVP_PKEY *key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    // A non-null certificate is written as a certificate; otherwise the key is written
    // unencrypted.
    const bool encoded =
        certificate ? PEM_write_bio_X509(out.get(), certificate) == 1
                    : PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    char *data = nullptr;
    // BIO_get_mem_data gives the length of the encoded bytes, which the file write must match in
    // full.
    const long size = BIO_get_mem_data(out.get(), &data);
    QFile file(path);
    return encoded && file.open(QIODevice::WriteOnly) && file.write(data, size) == size;
}

} // namespace

Files create(const QString &directory, const QStringList &dnsNames, const QStringList &ipAddresses,
             bool selfSigned)
{
    Files files{directory + QStringLiteral("/ca.pem"), directory + QStringLiteral("/server.pem"),
                directory + QStringLiteral("/server.key"), QString()};
    QStringList alternativeNames;
    for (const QString &name : dnsNames)
        alternativeNames.append(QStringLiteral("DNS:") + name);
    for (const QString &address : ipAddresses)
        alternativeNames.append(QStringLiteral("IP:") + address);
    if (alternativeNames.isEmpty())
        alternativeNames.append(QStringLiteral("DNS:nobody.invalid"));
    const QList<QPair<int, QByteArray>> serverExtensions = {
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_alt_name, alternativeNames.join(QLatin1Char(',')).toLatin1()},
    };
    const Key serverKey = newKey();

    if (selfSigned) {
        // The server key signs its own certificate, which is also written as ca.pem, so a client
        // trusting ca.pem trusts the server directly.
        const Certificate server = newCertificate("Corvane test receiver", serverKey.get(), nullptr,
                                                  serverKey.get(), 1, serverExtensions);
        if (!server || !writePem(files.serverCertificate, server.get(), nullptr) ||
            !writePem(files.caCertificate, server.get(), nullptr) ||
            !writePem(files.serverKey, nullptr, serverKey.get()))
            files.problem = QStringLiteral("the test certificates could not be made");
        return files;
    }
    const Key caKey = newKey();
    // Otherwise an authority with CA:TRUE and serial 1 signs the server certificate, which gets
    // serial 2.
    const Certificate ca = newCertificate("Corvane test authority", caKey.get(), nullptr, caKey.get(), 1,
                                          {{NID_basic_constraints, "critical,CA:TRUE"},
                                           {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                           {NID_subject_key_identifier, "hash"}});
    if (!ca) {
        files.problem = QStringLiteral("the test authority could not be made");
        return files;
    }
    const Certificate server =
        newCertificate("Corvane test receiver", serverKey.get(), ca.get(), caKey.get(), 2, serverExtensions);
    if (!server || !writePem(files.caCertificate, ca.get(), nullptr) ||
        !writePem(files.serverCertificate, server.get(), nullptr) ||
        !writePem(files.serverKey, nullptr, serverKey.get()))
        files.problem = QStringLiteral("the test certificates could not be made");
    return files;
}

} // namespace TestPki
