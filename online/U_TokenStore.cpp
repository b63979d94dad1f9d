#include "online/U_TokenStore.h"

#include "online/U_OAuth.h"
#include "platform/U_CredentialCipher.h"
#include "platform/U_SettingsStore.h"
#include "platform/U_TokenTime.h"

#include <cmath>

namespace {

// A time that is not a finite number cannot be a sign-in time; treating it as "never"
// makes the service refresh instead of computing with it.
double ReadTokenTime(const TSettingsStore& store, const QString& key) {
  const auto value = store.ReadValue(key, QStringLiteral("TokenTime"));
  if (!value) return 0;
  double t = 0;
  bool ok = false;
  if (value->Type() == TSettingsType::Binary)
    ok = DecodeExtended80(std::get<QByteArray>(value->Data), t);
  else if (value->Type() == TSettingsType::String)
    // QString::toDouble reads the C locale: the decimal point is '.' whatever the user's
    // locale says, as it was when the value was written.
    t = std::get<QString>(value->Data).trimmed().toDouble(&ok);
  return ok && std::isfinite(t) ? t : 0;
}

}  // namespace

void LoadTokens(const TSettingsStore& store, const TCredentialCipher& cipher, TOAuthData& holder,
                const QString& serviceName) {
  const QString key = ServiceKey(serviceName);
  holder.SetAccessToken(cipher.DecryptToken(store.ReadString(key, QStringLiteral("AccessToken"))));
  holder.SetRefreshToken(
      cipher.DecryptToken(store.ReadString(key, QStringLiteral("RefreshToken"))));
  holder.SetExpiresIn(store.ReadInteger(key, QStringLiteral("ExpiresIn"), 0));
  holder.TokenTime = ReadTokenTime(store, key);
}

QList<TSettingsWrite> TokenWrites(const TCredentialCipher& cipher, const TOAuthData& holder,
                                  const QString& serviceName) {
  const QString key = ServiceKey(serviceName);
  return {{key, QStringLiteral("AccessToken"), MakeSettingsValue(cipher.EncryptToken(holder.AccessToken()))},
          {key, QStringLiteral("RefreshToken"), MakeSettingsValue(cipher.EncryptToken(holder.RefreshToken()))},
          {key, QStringLiteral("ExpiresIn"), MakeSettingsValue(int32_t{holder.ExpiresIn()})},
          {key, QStringLiteral("TokenTime"), MakeSettingsValue(EncodeExtended80(holder.TokenTime))}};
}

bool SaveTokens(TSettingsStore& store, const TCredentialCipher& cipher, const TOAuthData& holder,
                const QString& serviceName) {
  // One replacement of the file: a crash never pairs a new access token with an old time.
  return store.WriteBatch(TokenWrites(cipher, holder, serviceName));
}
