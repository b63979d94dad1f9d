#include "online/U_TokenStore.h"

#include "Common/U_DebugLog.h"
#include "online/U_OAuth.h"
#include "platform/U_SecretStore.h"
#include "platform/U_SettingsStore.h"
#include "platform/U_TokenTime.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const QString kAccessToken = QStringLiteral("AccessToken");
const QString kRefreshToken = QStringLiteral("RefreshToken");
const QString kExpiresIn = QStringLiteral("ExpiresIn");
const QString kTokenTime = QStringLiteral("TokenTime");

// ---- the keyring's form ------------------------------------------------------------------

QByteArray ToJson(const TStoredTokens& t) {
  const QJsonObject o{{kAccessToken, t.AccessToken},
                      {kRefreshToken, t.RefreshToken},
                      {kExpiresIn, t.ExpiresIn},
                      {kTokenTime, t.TokenTime}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TStoredTokens FromJson(const QByteArray& json) {
  const QJsonObject o = QJsonDocument::fromJson(json).object();
  TStoredTokens t;
  t.AccessToken = o.value(kAccessToken).toString();
  t.RefreshToken = o.value(kRefreshToken).toString();
  t.ExpiresIn = o.value(kExpiresIn).toInt(0);
  const double time = o.value(kTokenTime).toDouble(0);
  t.TokenTime = std::isfinite(time) ? time : 0;
  return t;
}

QString Label(const QString& serviceName) { return QStringLiteral("Velkora: ") + serviceName; }

// Signed-out tokens leave no item behind.
TSecretResult PutInKeyring(TSecretStore& secrets, const QString& serviceName,
                           const TStoredTokens& tokens, TSecretPrompt prompt) {
  return tokens.SignedIn()
             ? secrets.Keyring().Store(serviceName, Label(serviceName), ToJson(tokens), prompt)
             : secrets.Keyring().Clear(serviceName, prompt);
}

// ---- the settings file's form ------------------------------------------------------------

// A time that is not a finite number cannot be a sign-in time; treating it as "never"
// makes the service refresh instead of computing with it.
double ReadTokenTime(const TSettingsStore& store, const QString& key) {
  const auto value = store.ReadValue(key, kTokenTime);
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

// The tag of a value enciphered under the user's key covers where it is stored.
QString Context(const QString& key, const QString& name) { return key + u'\\' + name; }

struct TFileValue {
  bool Present = false;
  bool Legacy = false;           // enciphered as earlier versions did
  std::optional<QString> Token;  // nothing when it does not decipher
};

TFileValue ReadSecretValue(const TSettingsStore& store, TSecretStore& secrets, const QString& key,
                           const QString& name) {
  TFileValue v;
  const auto value = store.ReadValue(key, name);
  if (!value) return v;
  v.Present = true;
  if (value->Type() != TSettingsType::String) return v;
  const QString& stored = std::get<QString>(value->Data);
  if (TUserKeyCipher::IsEnciphered(stored)) {
    if (const TUserKeyCipher* cipher = secrets.UserKey(false)) v.Token = cipher->Decipher(stored, Context(key, name));
    return v;
  }
  v.Legacy = true;
  v.Token = secrets.Legacy().TryDecryptToken(stored);
  return v;
}

enum class TFileState { None, Unreadable, Tokens };

struct TFileTokens {
  TFileState State = TFileState::None;
  bool Legacy = false;
  TStoredTokens Tokens;
};

TFileTokens ReadFileTokens(const TSettingsStore& store, TSecretStore& secrets, const QString& key) {
  TFileTokens f;
  const TFileValue access = ReadSecretValue(store, secrets, key, kAccessToken);
  const TFileValue refresh = ReadSecretValue(store, secrets, key, kRefreshToken);
  if (!access.Present && !refresh.Present) return f;
  if (!access.Token && !refresh.Token) {
    f.State = TFileState::Unreadable;
    return f;
  }
  f.State = TFileState::Tokens;
  f.Legacy = access.Legacy || refresh.Legacy;
  f.Tokens.AccessToken = access.Token.value_or(QString());
  f.Tokens.RefreshToken = refresh.Token.value_or(QString());
  f.Tokens.ExpiresIn = store.ReadInteger(key, kExpiresIn, 0);
  f.Tokens.TokenTime = ReadTokenTime(store, key);
  return f;
}

bool RemoveFileTokens(TSettingsStore& store, const QString& key) {
  return store.DeleteValues(key, {kAccessToken, kRefreshToken, kExpiresIn, kTokenTime});
}

bool WriteFileTokens(TSettingsStore& store, TSecretStore& secrets, const QString& key,
                     const TStoredTokens& t) {
  const TUserKeyCipher* cipher = secrets.UserKey(true);
  if (!cipher) {
    DebugLog(QStringLiteral("Tokens not stored: ") + secrets.LastKeyError());
    return false;
  }
  const QString access = cipher->Encipher(t.AccessToken, Context(key, kAccessToken));
  const QString refresh = cipher->Encipher(t.RefreshToken, Context(key, kRefreshToken));
  if (access.isEmpty() || refresh.isEmpty()) return false;
  // One replacement of the file: a crash never pairs a new access token with an old time.
  return store.WriteBatch({{key, kAccessToken, MakeSettingsValue(access)},
                           {key, kRefreshToken, MakeSettingsValue(refresh)},
                           {key, kExpiresIn, MakeSettingsValue(int32_t{t.ExpiresIn})},
                           {key, kTokenTime, MakeSettingsValue(EncodeExtended80(t.TokenTime))}});
}

// After the keyring answered: tokens it took leave the settings file. Those it could not
// take stay there until it can, but signed-out tokens only where a locked keyring may
// still hold older ones that they must hide.
bool Settle(TSettingsStore& store, TSecretStore& secrets, const QString& key,
            const TStoredTokens& tokens, TSecretResult keyring) {
  if (keyring == TSecretResult::Ok || (!tokens.SignedIn() && keyring != TSecretResult::Locked))
    return RemoveFileTokens(store, key);
  return WriteFileTokens(store, secrets, key, tokens);
}

}  // namespace

TStoredTokens TokensOf(const TOAuthData& holder) {
  return {holder.AccessToken(), holder.RefreshToken(), holder.ExpiresIn(), holder.TokenTime};
}

void ApplyTokens(const TStoredTokens& tokens, TOAuthData& holder) {
  holder.SetAccessToken(tokens.AccessToken);
  holder.SetRefreshToken(tokens.RefreshToken);
  holder.SetExpiresIn(tokens.ExpiresIn);
  holder.TokenTime = tokens.TokenTime;
}

TStoredTokens ReadTokens(TSettingsStore& store, TSecretStore& secrets, const QString& serviceName,
                         TSecretPrompt prompt) {
  const auto lock = secrets.Exclusive();
  const QString key = ServiceKey(serviceName);
  const TFileTokens file = ReadFileTokens(store, secrets, key);
  switch (file.State) {
    case TFileState::Tokens: {
      const TSecretResult moved = PutInKeyring(secrets, serviceName, file.Tokens, TSecretPrompt::Never);
      if (moved != TSecretResult::Ok)
        DebugLog(QStringLiteral("Tokens stay in the settings: ") + secrets.Keyring().LastError());
      // Those that stay are enciphered under the user's key from now on.
      if (moved == TSecretResult::Ok || file.Legacy || !file.Tokens.SignedIn())
        Settle(store, secrets, key, file.Tokens, moved);
      return file.Tokens;
    }
    case TFileState::Unreadable:
      DebugLog(QStringLiteral("Stored tokens of %1 do not decipher; they are dropped").arg(serviceName));
      RemoveFileTokens(store, key);
      break;
    case TFileState::None:
      // A lifetime or time left without its tokens.
      if (store.ValueExists(key, kExpiresIn) || store.ValueExists(key, kTokenTime)) RemoveFileTokens(store, key);
      break;
  }
  QByteArray json;
  const TSecretResult found = secrets.Keyring().Lookup(serviceName, json, prompt);
  if (found == TSecretResult::Ok) return FromJson(json);
  if (found != TSecretResult::NotFound)
    DebugLog(QStringLiteral("Tokens not read from the keyring: ") + secrets.Keyring().LastError());
  return {};
}

bool WriteTokens(TSettingsStore& store, TSecretStore& secrets, const TStoredTokens& tokens,
                 const QString& serviceName, TSecretPrompt prompt) {
  const auto lock = secrets.Exclusive();
  TSecretResult result = PutInKeyring(secrets, serviceName, tokens, TSecretPrompt::Never);
  if (result == TSecretResult::Locked && prompt == TSecretPrompt::Allowed)
    result = PutInKeyring(secrets, serviceName, tokens, TSecretPrompt::Allowed);
  if (result != TSecretResult::Ok)
    DebugLog(QStringLiteral("Tokens not in the keyring: ") + secrets.Keyring().LastError());
  return Settle(store, secrets, ServiceKey(serviceName), tokens, result);
}

void LoadTokens(TSettingsStore& store, TSecretStore& secrets, TOAuthData& holder,
                const QString& serviceName) {
  ApplyTokens(ReadTokens(store, secrets, serviceName), holder);
}

bool SaveTokens(TSettingsStore& store, TSecretStore& secrets, const TOAuthData& holder,
                const QString& serviceName) {
  return WriteTokens(store, secrets, TokensOf(holder), serviceName);
}
