#pragma once
// The OAuth 2 client and the token-holder base of every service client. The client's
// requests come with the online services; for now it holds the tokens that the settings
// store keeps between runs.

#include <QString>
#include <memory>

class TOAuth {
public:
  QString AccessToken;
  QString RefreshToken;
  QString ExpiresIn;  // seconds, as decimal text, as the token endpoint sends it
  QString UserAgent;
  QString Username;
  QString Password;

  void Reset() {
    AccessToken.clear();
    ExpiresIn.clear();
    RefreshToken.clear();
    Username.clear();
    Password.clear();
  }
};

class TOAuthData {
public:
  TOAuthData() : fOAuth(std::make_unique<TOAuth>()) {}
  virtual ~TOAuthData() = default;

  // Local time of the last successful sign-in or refresh, as days since 1899-12-30.
  double TokenTime = 0;

  QString AccessToken() const { return fOAuth ? fOAuth->AccessToken : QString(); }
  void SetAccessToken(const QString& v) { if (fOAuth) fOAuth->AccessToken = v; }
  QString RefreshToken() const { return fOAuth ? fOAuth->RefreshToken : QString(); }
  void SetRefreshToken(const QString& v) { if (fOAuth) fOAuth->RefreshToken = v; }
  QString UserAgent() const { return fOAuth ? fOAuth->UserAgent : QString(); }
  void SetUserAgent(const QString& v) { if (fOAuth) fOAuth->UserAgent = v; }
  // The client keeps the lifetime as text; anything that is not a number reads as 0.
  int ExpiresIn() const {
    bool ok = false;
    const int v = fOAuth ? fOAuth->ExpiresIn.toInt(&ok) : 0;
    return ok ? v : 0;
  }
  void SetExpiresIn(int v) { if (fOAuth) fOAuth->ExpiresIn = QString::number(v); }
  TOAuth* OAuth() const { return fOAuth.get(); }
  void Reset() { if (fOAuth) fOAuth->Reset(); }

private:
  std::unique_ptr<TOAuth> fOAuth;
};
