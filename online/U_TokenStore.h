#pragma once
// The service tokens kept between runs: AccessToken, RefreshToken, ExpiresIn and TokenTime
// of one service. Where they are kept:
//
// - in the desktop's keyring when one runs: one item per service (TSecretService), whose
//   secret is the JSON object {"AccessToken": "...", "RefreshToken": "...", "ExpiresIn":
//   14400, "TokenTime": 45000.75}; the settings file then holds none of the four;
// - else under ServiceKey(serviceName) in the settings file: AccessToken and RefreshToken
//   enciphered under the user's own key (TUserKeyCipher), ExpiresIn as an integer and
//   TokenTime as a 10-byte extended float.
//
// Tokens go to the settings file only while the keyring cannot take them, so tokens found
// there are the newer ones: reading moves them into the keyring as soon as it takes them
// without asking the user, and removes them from the file. Tokens of earlier versions
// (enciphered under the built-in pass phrase) move the same way at the first start, or,
// with no keyring, are enciphered anew under the user's key.
//
// Every call may wait for the keyring, at most its time-out unless it allows a prompt;
// see TSecretService.

#include "platform/U_SecretService.h"

#include <QString>

class TSettingsStore;
class TSecretStore;
class TOAuthData;

// The values of a token holder that persist.
struct TStoredTokens {
  QString AccessToken;
  QString RefreshToken;
  int ExpiresIn = 0;
  double TokenTime = 0;  // days since 1899-12-30, local time

  bool SignedIn() const { return !AccessToken.isEmpty() || !RefreshToken.isEmpty(); }
  bool operator==(const TStoredTokens&) const = default;
};

TStoredTokens TokensOf(const TOAuthData& holder);
void ApplyTokens(const TStoredTokens& tokens, TOAuthData& holder);

// Tokens that are missing or do not decipher come back empty, so that the service asks
// for a new sign-in; a missing or unreadable ExpiresIn or TokenTime gives 0. prompt
// allows a locked keyring that holds the tokens to ask the user for its password.
TStoredTokens ReadTokens(TSettingsStore& store, TSecretStore& secrets, const QString& serviceName,
                         TSecretPrompt prompt = TSecretPrompt::Never);
// Signed-out tokens (both empty) take the service's item out of the keyring. prompt
// allows a locked keyring to ask for its password (or a missing one to be made) before
// the tokens go to the settings file instead. False when they could be kept nowhere.
bool WriteTokens(TSettingsStore& store, TSecretStore& secrets, const TStoredTokens& tokens,
                 const QString& serviceName, TSecretPrompt prompt = TSecretPrompt::Never);

// The same for a token holder, never asking the user.
void LoadTokens(TSettingsStore& store, TSecretStore& secrets, TOAuthData& holder,
                const QString& serviceName);
bool SaveTokens(TSettingsStore& store, TSecretStore& secrets, const TOAuthData& holder,
                const QString& serviceName);
