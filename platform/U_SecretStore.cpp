/*
 * Builds the keyring, legacy cipher and key-file path without touching bus or file, and opens the
 * user's key only when asked, retrying after a failure.
 */
#include "platform/U_SecretStore.h"

TSecretStore::TSecretStore(const QString& legacyPassPhrase, const QString& keyFile,
                           const QString& busAddress, int keyringTimeoutMs)
    : fKeyring(busAddress, keyringTimeoutMs), fLegacy(legacyPassPhrase), fKeyFile(keyFile) {}

const TUserKeyCipher* TSecretStore::UserKey(bool create) {
  if (!fUserKey) fUserKey = TUserKeyCipher::Open(fKeyFile, create, &fKeyError);
  return fUserKey ? &*fUserKey : nullptr;
}
