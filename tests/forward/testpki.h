#pragma once

#include <QString>
#include <QStringList>

// A certificate authority of the test's own and a receiver's certificate
// signed by it, written as PEM files into a directory, for TLS receivers in
// the tests (an OpenSSL server of the test, rsyslog's GnuTLS driver).
namespace TestPki {

struct Files
{
    QString caCertificate;     // ca.pem
    QString serverCertificate; // server.pem
    QString serverKey;         // server.key
    QString problem;           // empty when the files were written
};

// The receiver's certificate names `dnsNames` and `ipAddresses` (none: a
// certificate for "nobody.invalid" only). A self-signed receiver has no
// authority: its certificate is its own ca.pem.
Files create(const QString &directory, const QStringList &dnsNames, const QStringList &ipAddresses,
             bool selfSigned = false);

} // namespace TestPki
