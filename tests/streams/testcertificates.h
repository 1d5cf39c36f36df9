#pragma once

// Certificates made for a test, never kept: an authority, and certificates it
// signs for a server (named "localhost", also valid for 127.0.0.1 and ::1) or
// for a client. EC P-256 keys, valid from an hour ago for a day.

#include <QByteArray>
#include <QString>

namespace TestCertificates {

struct Pem
{
    QByteArray certificate;
    QByteArray key; // unencrypted
};

Pem makeAuthority(const QByteArray &commonName);
// Signed by `issuer`; self-signed when `issuer` is empty.
Pem makeCertificate(const QByteArray &commonName, const Pem &issuer);

// The key of `pem` encrypted with `password` (AES-256-CBC), as PEM.
QByteArray encryptedKey(const Pem &pem, const QByteArray &password);

// Writes `bytes` to `path`; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace TestCertificates
