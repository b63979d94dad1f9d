/*
 * Makes a PKCE pair. NewPkceVerifier draws the verifier, and PkceChallenge turns that same
 * verifier into the challenge that is sent beside it.
 */
#include "online/U_Pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

QString NewPkceVerifier() {
  static const char kUnreserved[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  // Leaves out the terminating NUL, which gives 66 characters to draw from.
  constexpr int kCount = sizeof kUnreserved - 1;
  QString verifier;
  for (int i = 0; i < 64; ++i)
    verifier += QLatin1Char(kUnreserved[QRandomGenerator::system()->bounded(kCount)]);
  return verifier;
}

QString PkceChallenge(const QString& verifier) {
  const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
  return QString::fromLatin1(
      digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
