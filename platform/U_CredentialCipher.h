#pragma once
// The form in which earlier versions stored the service tokens in the settings file, read
// now only to move them into the keyring (or under the user's own key): Blowfish in ECB
// mode with a 128-bit key (the MD5 digest of the pass phrase's UTF-16LE bytes), every
// whole 8-byte block enciphered, then one final block holding the 0 to 7 remaining bytes,
// zero-filled, with its last byte set to their count; the cipher text is stored as
// standard Base64. The plain text is a 4-letter marker followed by the token in UTF-8, so
// that a value that deciphers to rubbish is recognised and read as empty.

#include <QByteArray>
#include <QString>
#include <optional>

// The built-in pass phrase of those tokens, used when the settings name no other.
QString DefaultTokenPassPhrase();

class TCredentialCipher {
public:
  explicit TCredentialCipher(const QString& passPhrase);

  QByteArray EncipherBytes(const QByteArray& plain) const;   // raw cipher bytes
  // False on malformed cipher text (length, count byte).
  bool DecipherBytes(const QByteArray& cipher, QByteArray& plain) const;

  QString EncryptToken(const QString& token) const;   // marker + token, Base64
  QString DecryptToken(const QString& stored) const;  // empty when anything is wrong
  // Tells an enciphered empty token (the marker alone) from a value that does not decipher.
  std::optional<QString> TryDecryptToken(const QString& stored) const;

private:
  QByteArray fKey;  // 16 bytes
};
