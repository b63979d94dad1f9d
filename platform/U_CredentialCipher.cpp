#include "platform/U_CredentialCipher.h"

#include "platform/U_Gcrypt.h"

#include <QCryptographicHash>

#include <gcrypt.h>

namespace {

// Neither is a secret, which is why tokens are no longer written this way: the pass phrase
// stays only so that tokens stored by earlier versions can be read once and moved (the
// TokenPassPhrase setting names another one where a user chose it).
constexpr char kDefaultPassPhrase[] = "Zw-Velkora1";
static_assert(sizeof kDefaultPassPhrase - 1 == 11);
constexpr char kTokenMarker[] = "VkTk";
static_assert(sizeof kTokenMarker - 1 == 4);

constexpr int kBlock = 8;

// Runs Blowfish ECB over data in place; data holds whole blocks.
bool Blowfish(const QByteArray& key, QByteArray& data, bool encipher) {
  InitGcrypt();
  gcry_cipher_hd_t handle = nullptr;
  if (gcry_cipher_open(&handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0) != 0) return false;
  bool ok = gcry_cipher_setkey(handle, key.constData(), static_cast<size_t>(key.size())) == 0;
  if (ok) {
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    const auto n = static_cast<size_t>(data.size());
    ok = (encipher ? gcry_cipher_encrypt(handle, p, n, nullptr, 0)
                   : gcry_cipher_decrypt(handle, p, n, nullptr, 0)) == 0;
  }
  gcry_cipher_close(handle);
  return ok;
}

}  // namespace

QString DefaultTokenPassPhrase() { return QString::fromLatin1(kDefaultPassPhrase); }

TCredentialCipher::TCredentialCipher(const QString& passPhrase) {
  QByteArray utf16le;
  utf16le.reserve(passPhrase.size() * 2);
  for (const QChar c : passPhrase) {
    utf16le += static_cast<char>(c.unicode() & 0xff);
    utf16le += static_cast<char>(c.unicode() >> 8);
  }
  fKey = QCryptographicHash::hash(utf16le, QCryptographicHash::Md5);
}

QByteArray TCredentialCipher::EncipherBytes(const QByteArray& plain) const {
  const qsizetype whole = plain.size() / kBlock * kBlock;
  const auto rest = static_cast<char>(plain.size() - whole);
  QByteArray data = plain;
  data.append(kBlock - rest, '\0');  // zero fill; a whole block when nothing is left over
  data[data.size() - 1] = rest;
  if (!Blowfish(fKey, data, true)) return {};
  return data;
}

bool TCredentialCipher::DecipherBytes(const QByteArray& cipher, QByteArray& plain) const {
  if (cipher.isEmpty() || cipher.size() % kBlock != 0) return false;
  QByteArray data = cipher;
  if (!Blowfish(fKey, data, false)) return false;
  const int rest = static_cast<uint8_t>(data.back());
  if (rest >= kBlock) return false;
  data.truncate(data.size() - kBlock + rest);
  plain = data;
  return true;
}

QString TCredentialCipher::EncryptToken(const QString& token) const {
  return QString::fromLatin1(EncipherBytes(kTokenMarker + token.toUtf8()).toBase64());
}

QString TCredentialCipher::DecryptToken(const QString& stored) const {
  return TryDecryptToken(stored).value_or(QString());
}

std::optional<QString> TCredentialCipher::TryDecryptToken(const QString& stored) const {
  if (stored.isEmpty()) return std::nullopt;
  const auto decoded =
      QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  QByteArray plain;
  if (!decoded || !DecipherBytes(*decoded, plain) || !plain.startsWith(kTokenMarker)) return std::nullopt;
  return QString::fromUtf8(plain.sliced(sizeof kTokenMarker - 1));
}
