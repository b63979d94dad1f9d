#pragma once
// The OAuth 2 client and the token-holder base of every service client. The client builds
// authorization addresses, exchanges a code for tokens, refreshes them and makes the
// authorized requests, each through one fresh libcurl exchange with the environment's
// proxy. Requests block the calling thread; one client serves one request at a time.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class IUserInterface;
struct THttpCall;

// A request that got no answer at all: no connection, a TLS failure, a time-out or a
// cancel. Answers with an error status are not exceptions.
class EHttpError : public std::runtime_error {
public:
  EHttpError(const QString& message, bool cancelled, bool timedOut)
      : std::runtime_error(message.toStdString()), fCancelled(cancelled), fTimedOut(timedOut) {}
  QString Message() const { return QString::fromStdString(what()); }
  bool Cancelled() const { return fCancelled; }
  bool TimedOut() const { return fTimedOut; }

private:
  bool fCancelled;
  bool fTimedOut;
};

// Called with the token endpoint's reply after a code exchange that got a 2xx answer.
using TOnRequestTokenResultEvent = std::function<void(const QString& response)>;

class TOAuth {
public:
  // ui shows the client's few messages; without one they go to the debug log only.
  explicit TOAuth(IUserInterface* ui = nullptr);
  virtual ~TOAuth();
  TOAuth(const TOAuth&) = delete;
  TOAuth& operator=(const TOAuth&) = delete;

  // The authorization address for the browser, with a new random state each time. With
  // an empty ClientSecret it also carries a new PKCE code challenge (S256), and the next
  // RequestToken sends its verifier in place of the secret.
  QString GetAuthenticateByBrowserUrl();
  // Opens GetAuthenticateByBrowserUrl in the desktop's browser.
  bool AuthenticateByBrowser();
  // Exchanges an authorization code; true when the token endpoint answered with 2xx.
  bool RequestToken(const QString& code);
  bool DoRefreshToken();

  // GET Url with the token as query parameter; the body of a 200 answer, else empty.
  QString HttpRequest(const QString& url, bool silent = false, const QString& method = QStringLiteral("GET"));
  // Form (or, with MimeType "application/json", JSON lines) POST. Error statuses named in
  // acceptStatus give their body; the body of a 200/201 answer; else empty.
  QString HttpPost(const QString& url, const QStringList& params, const QString& acceptStatus = {});
  // Binary POST of data, which then holds the reply. headerLines ("Name: value") follow
  // the bearer header. The body of a 200/201 answer, else empty.
  QString HttpPostBinary(const QString& url, QByteArray& data, const QList<QByteArray>& headerLines = {});
  void Reset();

  // The settings of the client.
  QString ClientId() const { return fClientId; }
  void SetClientId(const QString& v) { fClientId = v; }
  QString ClientSecret() const { return fClientSecret; }
  void SetClientSecret(const QString& v) { fClientSecret = v; }
  QString RedirectUri() const { return fRedirectUri; }
  void SetRedirectUri(const QString& v) { fRedirectUri = v; }
  QString ResponseType() const { return fResponseType; }
  void SetResponseType(const QString& v) { fResponseType = v; }
  QString Scope() const { return fScope; }
  void SetScope(const QString& v) { fScope = v; }
  QString MaxAuthAge() const { return fMaxAuthAge; }
  void SetMaxAuthAge(const QString& v) { fMaxAuthAge = v; }
  QString UrlAuth() const { return fUrlAuth; }
  void SetUrlAuth(const QString& v) { fUrlAuth = v; }
  QString UrlToken() const { return fUrlToken; }
  void SetUrlToken(const QString& v) { fUrlToken = v; }
  // Content type of the next form or JSON POST only; empty: the form type.
  QString MimeType() const { return fMimeType; }
  void SetMimeType(const QString& v) { fMimeType = v; }
  QString TokenParam() const { return fTokenParam; }
  void SetTokenParam(const QString& v) { fTokenParam = v; }
  QString GDataVersion() const { return fGDataVersion; }
  void SetGDataVersion(const QString& v) { fGDataVersion = v; }
  QString UserAgent() const { return fUserAgent; }
  void SetUserAgent(const QString& v) { fUserAgent = v; }
  bool NeedRequestToken() const { return fNeedRequestToken; }
  void SetNeedRequestToken(bool v) { fNeedRequestToken = v; }
  bool AuthorizationViaHeader() const { return fAuthorizationViaHeader; }
  void SetAuthorizationViaHeader(bool v) { fAuthorizationViaHeader = v; }
  TOnRequestTokenResultEvent OnRequestTokenResult() const { return fOnRequestTokenResult; }
  void SetOnRequestTokenResult(TOnRequestTokenResultEvent v) { fOnRequestTokenResult = std::move(v); }
  QString State() const { return fState; }
  // The PKCE verifier of the last authorization address; empty with a client secret.
  QString CodeVerifier() const { return fCodeVerifier; }

  // The tokens.
  QString AccessToken() const { return fAccessToken; }
  void SetAccessToken(const QString& v) { fAccessToken = v; }
  QString RefreshToken() const { return fRefreshToken; }
  void SetRefreshToken(const QString& v) { fRefreshToken = v; }
  QString ExpiresIn() const { return fExpiresIn; }  // seconds, as decimal text
  void SetExpiresIn(const QString& v) { fExpiresIn = v; }
  QString Username() const { return fUsername; }
  void SetUsername(const QString& v) { fUsername = v; }
  QString Password() const { return fPassword; }
  void SetPassword(const QString& v) { fPassword = v; }

  // The last answer: its status, and its status line (with " - " and the body for an
  // error status).
  int ResultCode() const { return fResultCode; }
  QString ResultText() const { return fResultText; }
  // The last answer's body, and the seconds it asked to wait before the next request
  // (-1: it did not ask).
  QByteArray ResultBody() const { return fResultBody; }
  int RetryAfter() const { return fRetryAfter; }
  // Why the last code exchange or refresh got no token (the answer, or why none came);
  // empty after one that worked.
  QString LastError() const { return fLastError; }

  // Query parameters ("name=value&...") that the browser's authorization address carries
  // after the standard ones, such as a service's request for a refresh token.
  QString ExtraAuthParams() const { return fExtraAuthParams; }
  void SetExtraAuthParams(const QString& v) { fExtraAuthParams = v; }

  // Connecting, and any stretch without progress, may take this long.
  std::chrono::milliseconds Timeout() const { return fTimeout; }
  void SetTimeout(std::chrono::milliseconds v) { fTimeout = v; }
  // Certificates to trust in place of the system's; empty: the system's.
  QString CaFile() const { return fCaFile; }
  void SetCaFile(const QString& v) { fCaFile = v; }
  // Polled during binary POSTs with (bytes sent, bytes in all); false cancels the
  // request, which then fails with EHttpError.
  void SetOnProgress(std::function<bool(qint64, qint64)> v) { fOnProgress = std::move(v); }

  IUserInterface* UserInterface() const { return fUi; }
  void SetUserInterface(IUserInterface* ui) { fUi = ui; }

  // Reads access_token, refresh_token and expires_in of a token reply.
  void ReadTokenReply(const QString& response);

private:
  THttpCall NewCall(const QString& url) const;
  bool MyHttpReq(const QString& url, QString& result, const QString& method);
  bool MyHttpPost(const QString& url, const QStringList& fields, QByteArray* reply);
  bool MyHttpPostStream(const QString& url, QByteArray& data, const QList<QByteArray>& headerLines);
  // Sends call; sets ResultCode and ResultText from the answer; throws EHttpError when
  // none came. True for a 2xx status.
  bool Exchange(THttpCall& call, QByteArray& body);
  QString WithToken(const QString& url) const;
  void ShowError(const QString& text) const;

  QString fClientId;
  QString fClientSecret;
  QString fRedirectUri;
  QString fResponseType;
  QString fScope;
  QString fMaxAuthAge;
  int fResultCode = 0;
  QString fResultText;
  QByteArray fResultBody;
  int fRetryAfter = -1;
  QString fLastError;
  QString fExtraAuthParams;
  QString fAccessToken;
  QString fExpiresIn;
  QString fRefreshToken;
  QString fUrlAuth;
  QString fUrlToken;
  QString fMimeType;
  QString fUsername;
  QString fPassword;
  QString fTokenParam;
  QString fGDataVersion;
  QString fUserAgent;
  bool fNeedRequestToken = true;
  bool fAuthorizationViaHeader = false;
  TOnRequestTokenResultEvent fOnRequestTokenResult;
  QString fState;
  QString fCodeVerifier;
  std::chrono::milliseconds fTimeout{30000};
  QString fCaFile;
  std::function<bool(qint64, qint64)> fOnProgress;
  IUserInterface* fUi = nullptr;
};

// The base of every service client: owns one TOAuth and shows its tokens.
class TOAuthData {
public:
  explicit TOAuthData(IUserInterface* ui = nullptr) : fOAuth(std::make_unique<TOAuth>(ui)) {}
  virtual ~TOAuthData() = default;

  // Local time of the last successful sign-in or refresh, as days since 1899-12-30.
  double TokenTime = 0;

  QString AccessToken() const { return fOAuth ? fOAuth->AccessToken() : QString(); }
  void SetAccessToken(const QString& v) { if (fOAuth) fOAuth->SetAccessToken(v); }
  QString RefreshToken() const { return fOAuth ? fOAuth->RefreshToken() : QString(); }
  void SetRefreshToken(const QString& v) { if (fOAuth) fOAuth->SetRefreshToken(v); }
  QString UserAgent() const { return fOAuth ? fOAuth->UserAgent() : QString(); }
  void SetUserAgent(const QString& v) { if (fOAuth) fOAuth->SetUserAgent(v); }
  // The client keeps the lifetime as text; anything that is not a number reads as 0.
  int ExpiresIn() const {
    bool ok = false;
    const int v = fOAuth ? fOAuth->ExpiresIn().toInt(&ok) : 0;
    return ok ? v : 0;
  }
  void SetExpiresIn(int v) { if (fOAuth) fOAuth->SetExpiresIn(QString::number(v)); }
  TOAuth* OAuth() const { return fOAuth.get(); }
  void Reset() { if (fOAuth) fOAuth->Reset(); }
  // The four values that are kept between runs, taken over from another holder.
  void CopyTokensFrom(const TOAuthData& other) {
    SetAccessToken(other.AccessToken());
    SetRefreshToken(other.RefreshToken());
    SetExpiresIn(other.ExpiresIn());
    TokenTime = other.TokenTime;
  }

private:
  std::unique_ptr<TOAuth> fOAuth;
};
