#pragma once
// A throw-away certificate for 127.0.0.1, made with OpenSSL when a test needs a TLS
// server: the key and the certificate as PEM files in a folder of their own. The
// certificate is its own issuer, so a client that trusts the file trusts the server.

#include <QString>
#include <QTemporaryDir>

class TSelfSignedCertificate {
public:
  TSelfSignedCertificate();
  bool Valid() const { return fValid; }
  QString CertificateFile() const { return fDir.filePath(QStringLiteral("cert.pem")); }
  QString KeyFile() const { return fDir.filePath(QStringLiteral("key.pem")); }

private:
  QTemporaryDir fDir;
  bool fValid = false;
};
