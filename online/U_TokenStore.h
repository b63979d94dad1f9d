#pragma once
// The service tokens kept between runs, under ServiceKey(serviceName): AccessToken and
// RefreshToken enciphered, ExpiresIn as an integer and TokenTime as a 10-byte extended
// float.

#include <QString>

class TSettingsStore;
class TCredentialCipher;
class TOAuthData;

// The pass phrase of the token cipher: the setting TokenPassPhrase, by default
// DefaultTokenPassPhrase().
QString TokenPassPhrase(const TSettingsStore& store);

// Tokens that are missing or do not decipher come back empty, so that the service asks
// for a new sign-in; a missing or unreadable ExpiresIn or TokenTime gives 0.
void LoadTokens(const TSettingsStore& store, const TCredentialCipher& cipher, TOAuthData& holder,
                const QString& serviceName);
// Empty tokens are stored enciphered too. False when the store could not be written.
bool SaveTokens(TSettingsStore& store, const TCredentialCipher& cipher, const TOAuthData& holder,
                const QString& serviceName);
