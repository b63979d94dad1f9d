#pragma once
// Where the program keeps its secrets (the service tokens): the desktop's keyring when one
// runs; else values in the settings file, enciphered under a random key of the user's own.
// It also reads, once, the tokens that earlier versions enciphered under the built-in pass
// phrase, so that they can move to one of those places.
//
// Creating the object touches neither the bus nor the key file: the keyring is first asked
// at the first use, the key file is read (or made) when the settings file is used.

#include "platform/U_CredentialCipher.h"
#include "platform/U_SecretService.h"
#include "platform/U_UserKeyCipher.h"

#include <QString>
#include <mutex>
#include <optional>

class TSecretStore {
public:
  // legacyPassPhrase: the pass phrase of the tokens of earlier versions.
  explicit TSecretStore(const QString& legacyPassPhrase,
                        const QString& keyFile = TUserKeyCipher::DefaultKeyFile(),
                        const QString& busAddress = {},
                        int keyringTimeoutMs = TSecretService::DefaultTimeoutMs);

  // Reading, moving and writing one service's secrets is one step: a caller holds this
  // for the whole of it. Threads may share the store.
  std::unique_lock<std::mutex> Exclusive() { return std::unique_lock(fLock); }

  TSecretService& Keyring() { return fKeyring; }
  const TCredentialCipher& Legacy() const { return fLegacy; }
  // The user's key, read at the first need; made when create is set and there is none.
  // Nothing when it cannot be had (LastKeyError says why). Under Exclusive.
  const TUserKeyCipher* UserKey(bool create);
  QString LastKeyError() const { return fKeyError; }

  // From any thread, when the program closes: see TSecretService::StopPrompting.
  void StopPrompting() { fKeyring.StopPrompting(); }

private:
  std::mutex fLock;
  TSecretService fKeyring;
  const TCredentialCipher fLegacy;
  const QString fKeyFile;
  std::optional<TUserKeyCipher> fUserKey;
  QString fKeyError;
};
