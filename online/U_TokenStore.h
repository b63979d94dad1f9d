#pragma once
// The service tokens kept between runs, under ServiceKey(serviceName): AccessToken and
// RefreshToken enciphered, ExpiresIn as an integer and TokenTime as a 10-byte extended
// float.

#include <QList>
#include <QString>

class TSettingsStore;
class TCredentialCipher;
class TOAuthData;
struct TSettingsWrite;

// Tokens that are missing or do not decipher come back empty, so that the service asks
// for a new sign-in; a missing or unreadable ExpiresIn or TokenTime gives 0.
void LoadTokens(const TSettingsStore& store, const TCredentialCipher& cipher, TOAuthData& holder,
                const QString& serviceName);
// Empty tokens are stored enciphered too. False when the store could not be written.
bool SaveTokens(TSettingsStore& store, const TCredentialCipher& cipher, const TOAuthData& holder,
                const QString& serviceName);
// The same values as writes, for a caller that stores them together with others.
QList<TSettingsWrite> TokenWrites(const TCredentialCipher& cipher, const TOAuthData& holder,
                                  const QString& serviceName);
