#pragma once
// Values kept in the settings file where no keyring runs are enciphered under a random
// key of the user's own: 32 bytes in $XDG_DATA_HOME/Zemaworks/Velkora.key (normally
// ~/.local/share/...), a file only the user may read, apart from the settings in
// ~/.config so that a copied or shared configuration folder carries no readable token.
//
// The cipher is AES-256 in GCM mode with a fresh 12-byte nonce per value. A stored value
// is "aes256gcm:" followed by the standard Base64 of nonce, cipher text and 16-byte tag.
// The tag also covers the value's context (where it is stored), so a value copied to
// another name or altered in the file reads as nothing instead of as a wrong token.

#include <QByteArray>
#include <QString>
#include <optional>

class TUserKeyCipher {
public:
  static QString DefaultKeyFile();

  // The key in keyFile. A missing key is made when create is set: written to a temporary
  // file (0600, folders 0700) and given its name only when complete, never over a key that
  // another start of the program made meanwhile. A key file that others may read is made
  // private again; one of another owner, or not a plain file, is refused; one of the
  // wrong size is replaced when create is set (what it enciphered is lost either way).
  // Nothing when there is no usable key, with the reason in error.
  static std::optional<TUserKeyCipher> Open(const QString& keyFile, bool create,
                                            QString* error = nullptr);

  // Whether stored has this cipher's form (not whether it deciphers).
  static bool IsEnciphered(const QString& stored);

  QString Encipher(const QString& plain, const QString& context) const;  // empty on failure
  // Nothing when stored is not of this form, was made under another key or context, or
  // was changed.
  std::optional<QString> Decipher(const QString& stored, const QString& context) const;

private:
  explicit TUserKeyCipher(QByteArray key) : fKey(std::move(key)) {}
  QByteArray fKey;  // 32 bytes
};
