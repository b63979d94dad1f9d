#include "online/U_Dropbox.h"

#include "Common/U_AppSettings.h"
#include "Common/U_DateTime.h"
#include "Common/U_DebugLog.h"
#include "Common/U_UserInterface.h"
#include "online/U_DropboxCode.h"
#include "online/U_JsonText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString kJsonType = QStringLiteral("application/json");

// "https://host/" and "https://host" name the same server.
QString Base(const QString& url) {
  QString base = url.trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

QJsonObject ParseObject(const QString& text) {
  return QJsonDocument::fromJson(text.toUtf8()).object();
}

double Now() {
  const QDateTime now = QDateTime::currentDateTime();
  return DateTimeToDays(now.date(), now.time());
}

// Messages of the client go to the debug log while it works for the upload's thread: that
// thread may not show dialogs of its own, and its caller tells the user what went wrong.
class TQuietClient {
public:
  explicit TQuietClient(TOAuth& oauth) : fOAuth(oauth), fUi(oauth.UserInterface()) { oauth.SetUserInterface(nullptr); }
  ~TQuietClient() { fOAuth.SetUserInterface(fUi); }

private:
  TOAuth& fOAuth;
  IUserInterface* fUi;
};

}  // namespace

TDropboxEndpoints DropboxEndpoints(const TAppSettings& settings) {
  return {settings.DropboxWebUrl, settings.DropboxApiUrl, settings.DropboxContentUrl};
}

TDropboxBase::TDropboxBase(IUserInterface* ui, const TDropboxEndpoints& endpoints) : TOAuthData(ui), fUi(ui) {
  SetEndpoints(endpoints);
  TOAuth& oauth = *OAuth();
  oauth.SetResponseType(QStringLiteral("code"));
  oauth.SetRedirectUri({});  // Dropbox shows the code to the user
  oauth.SetScope({});
  // Access tokens last four hours; a refresh token keeps the sign-in beyond that.
  oauth.SetExtraAuthParams(QStringLiteral("token_access_type=offline"));
  oauth.SetOnRequestTokenResult([this](const QString& response) { ReadToken(response); });
}

void TDropboxBase::SetEndpoints(const TDropboxEndpoints& endpoints) {
  fEndpoints = {Base(endpoints.WebUrl), Base(endpoints.ApiUrl), Base(endpoints.ContentUrl)};
  OAuth()->SetUrlAuth(fEndpoints.WebUrl + QStringLiteral("/oauth2/authorize"));
  OAuth()->SetUrlToken(fEndpoints.ApiUrl + QStringLiteral("/oauth2/token"));
}

QString TDropboxBase::NoAppKeyText() {
  return QStringLiteral(
      "Velkora has no Dropbox app key yet, so it cannot sign in to Dropbox.\r\n\r\n"
      "To get one, sign in at https://www.dropbox.com/developers/apps and choose \"Create app\" "
      "(Scoped access, App folder). On the app's Permissions tab tick account_info.read, "
      "files.content.write and sharing.write and press Submit; then copy the App key from its "
      "Settings tab. No app secret is needed.\r\n\r\n"
      "Enter the key under Options > Accounts > Dropbox app key, then sign in again.");
}

// The token, its lifetime and the refresh token of a sign-in. A reply without a refresh
// token (a sign-in without offline access) keeps the one from before.
void TDropboxBase::ReadToken(const QString& response) {
  const QJsonDocument document = QJsonDocument::fromJson(response.toUtf8());
  if (!document.isObject()) return;
  const QJsonObject object = document.object();
  SetAccessToken(object.value(QLatin1String("access_token")).toString());
  SetExpiresIn(object.value(QLatin1String("expires_in")).toInt(0));
  // Its lifetime starts now: the account check that follows must not take it for the
  // ended token of before and spend the refresh token on it.
  TokenTime = Now();
  if (const QString refresh = object.value(QLatin1String("refresh_token")).toString(); !refresh.isEmpty())
    SetRefreshToken(refresh);
}

void TDropboxBase::TokensChanged() {
  if (OnTokensChanged) OnTokensChanged();
}

QString TDropboxBase::GetAuthenticateByBrowserUrl() { return OAuth()->GetAuthenticateByBrowserUrl(); }

bool TDropboxBase::TokenExpiresSoon() const {
  if (AccessToken().isEmpty()) return true;
  const int lifetime = ExpiresIn();
  if (lifetime <= 0 || TokenTime <= 0) return false;  // a token without a known end
  // A few minutes early, and for short lifetimes a tenth of it, so that no request starts
  // with a token that ends on its way.
  const int margin = std::min(300, lifetime / 10);
  return Now() >= TokenTime + (lifetime - margin) / 86400.0;
}

bool TDropboxBase::RefreshAccessToken() {
  TOAuth& oauth = *OAuth();
  bool ok = false;
  {
    const TQuietClient quiet(oauth);
    ok = oauth.DoRefreshToken();
  }
  if (!ok) {
    fLastRefreshError = oauth.LastError();
    DebugLog(QStringLiteral("Dropbox: the token could not be refreshed: %1").arg(fLastRefreshError));
    return false;
  }
  fLastRefreshError.clear();
  TokenTime = Now();
  TokensChanged();
  return true;
}

bool TDropboxBase::FreshenToken() {
  if (RefreshToken().isEmpty() || !TokenExpiresSoon()) return false;
  RefreshAccessToken();
  return true;
}

QString TDropboxBase::ApiPost(const QString& path, const QString& json, const QString& acceptStatus) {
  TOAuth& oauth = *OAuth();
  bool refreshTried = FreshenToken();
  for (;;) {
    oauth.SetMimeType(kJsonType);
    oauth.SetAuthorizationViaHeader(true);
    const QString reply = oauth.HttpPost(fEndpoints.ApiUrl + path, {json}, acceptStatus);
    if (oauth.ResultCode() != 401 || refreshTried || RefreshToken().isEmpty()) return reply;
    refreshTried = true;
    if (!RefreshAccessToken()) return reply;
  }
}

bool TDropboxBase::CheckAccount() {
  const QString reply = ApiPost(QStringLiteral("/2/users/get_current_account"), QStringLiteral("null"));
  return OAuth()->ResultCode() == 200 && !reply.isEmpty();
}

bool TDropboxBase::Login(bool prompt, const QString& reason) {
  const bool stored = !AccessToken().isEmpty() || !RefreshToken().isEmpty();
  if (!prompt && stored && CheckAccount()) return true;
  // Tell why the sign-in window is back when Dropbox refused what was kept.
  QString why = reason;
  if (why.isEmpty() && !prompt && stored && OAuth()->ResultCode() == 401)
    why = QStringLiteral("Dropbox no longer accepts the sign-in Velkora kept. Please sign in again.");

  if (!fUi) return false;
  // Without a key the authorization page would only say that the app is unknown.
  if (ClientId().trimmed().isEmpty()) {
    fUi->MessageBox(NoAppKeyText(), ApplicationTitle(), TMsgIcon::Warning);
    return false;
  }
  SetAccessToken({});
  QString code;
  if (!TfrmDropboxCode(*this, *fUi, why).Execute(code)) return false;

  TOAuth& oauth = *OAuth();
  oauth.SetAuthorizationViaHeader(false);
  if (code.isEmpty()) return false;
  if (oauth.RequestToken(code) && CheckAccount()) {
    TokensChanged();
    return true;
  }
  fUi->MessageBox(QStringLiteral("Unable to authenticate: %1 %2").arg(oauth.ResultCode()).arg(oauth.ResultText()),
                  QStringLiteral("Error"), TMsgIcon::Error);
  return false;
}

bool TDropboxBase::CreateShare(QString fileName, QString& url) {
  if (!fileName.isEmpty() && !fileName.startsWith(QLatin1Char('/'))) fileName.prepend(QLatin1Char('/'));
  const TQuietClient quiet(*OAuth());
  const QString body = QStringLiteral("{\"path\": \"") + QString::fromLatin1(JsonAsciiString(fileName)) +
                       QStringLiteral("\"}");
  const QString reply =
      ApiPost(QStringLiteral("/2/sharing/create_shared_link_with_settings"), body, QStringLiteral("409"));
  if (reply.isEmpty()) return false;

  const QJsonObject answer = ParseObject(reply);
  if (const QString link = answer.value(QLatin1String("url")).toString(); !link.isEmpty()) {
    url = link;
    return true;
  }
  // The path has a link already: Dropbox names it in the error's metadata, or, when it
  // leaves that out, lists it on request.
  const QJsonObject error = answer.value(QLatin1String("error")).toObject();
  if (error.value(QLatin1String(".tag")).toString() != QLatin1String("shared_link_already_exists") &&
      !error.contains(QLatin1String("shared_link_already_exists")))
    return false;
  const QString existing = error.value(QLatin1String("shared_link_already_exists"))
                               .toObject()
                               .value(QLatin1String("metadata"))
                               .toObject()
                               .value(QLatin1String("url"))
                               .toString();
  if (existing.isEmpty()) return ListSharedLink(fileName, url);
  url = existing;
  return true;
}

bool TDropboxBase::ListSharedLink(const QString& path, QString& url) {
  const QString body = QStringLiteral("{\"path\": \"") + QString::fromLatin1(JsonAsciiString(path)) +
                       QStringLiteral("\", \"direct_only\": true}");
  const QString reply = ApiPost(QStringLiteral("/2/sharing/list_shared_links"), body);
  for (const QJsonValue link : ParseObject(reply).value(QLatin1String("links")).toArray()) {
    const QJsonObject metadata = link.toObject();
    const QString lower = metadata.value(QLatin1String("path_lower")).toString();
    const QString found = metadata.value(QLatin1String("url")).toString();
    // Dropbox may leave the path out of a link the user cannot see the whole of.
    if (!found.isEmpty() && (lower.isEmpty() || lower == path.toLower())) {
      url = found;
      return true;
    }
  }
  return false;
}

QByteArray TDropboxBase::UploadArg(const QString& albumName, const QString& fileTitle) {
  return "{\"path\": \"/" + JsonAsciiString(albumName + QLatin1Char('/') + fileTitle) +
         "\", \"autorename\": true}";
}

TDropboxUpload TDropboxBase::SendContent(const QString& path, const QByteArray& arg, const QByteArray& body,
                                         qint64 done, qint64 total, const TKeepGoing& keepGoing) {
  TDropboxUpload result;
  TOAuth& oauth = *OAuth();
  oauth.SetAuthorizationViaHeader(true);
  if (keepGoing)
    oauth.SetOnProgress([&](qint64 sent, qint64) { return keepGoing(done + sent, total); });
  QByteArray data = body;
  try {
    result.Reply = oauth.HttpPostBinary(fEndpoints.ContentUrl + path, data, {"Dropbox-API-Arg: " + arg});
    result.StatusCode = oauth.ResultCode();
    result.Success = !result.Reply.isEmpty();
    if (!result.Success) {
      result.ErrorText = oauth.ResultText();
      const QJsonObject error = QJsonDocument::fromJson(oauth.ResultBody()).object();
      result.ErrorSummary = error.value(QLatin1String("error_summary")).toString();
      // The header says how long to wait; the body of a 429 says it too.
      result.RetryAfter = oauth.RetryAfter();
      if (result.RetryAfter < 0) {
        const QJsonValue wait = error.value(QLatin1String("error")).toObject().value(QLatin1String("retry_after"));
        if (wait.isDouble()) result.RetryAfter = std::max(0, wait.toInt());
      }
    }
    // An error status without a body is told by its status line alone.
    if (result.ErrorText.endsWith(QLatin1String(" - "))) result.ErrorText.chop(3);
  } catch (const EHttpError& e) {
    result.ErrorText = e.Message();
    result.Cancelled = e.Cancelled();
    result.TimedOut = e.TimedOut();
  }
  oauth.SetOnProgress({});
  return result;
}

TDropboxUpload TDropboxBase::ContentPost(const QString& path, const QByteArray& arg, const QByteArray& body,
                                         qint64 done, qint64 total, const TKeepGoing& keepGoing) {
  bool refreshTried = FreshenToken();
  for (;;) {
    TDropboxUpload result = SendContent(path, arg, body, done, total, keepGoing);
    if (result.StatusCode != 401) return result;
    if (refreshTried || RefreshToken().isEmpty() || !RefreshAccessToken()) {
      result.NeedsSignIn = true;
      return result;
    }
    refreshTried = true;
  }
}

TDropboxUpload TDropboxBase::UploadInSession(const QByteArray& path, const QByteArray& body,
                                             const TKeepGoing& keepGoing) {
  const qint64 total = body.size();
  // Pieces of the caller's bytes, not copies: a large picture is held once.
  const auto piece = [&](qint64 at) {
    return QByteArray::fromRawData(body.constData() + at, std::min(SessionChunkSize, total - at));
  };
  TDropboxUpload result = ContentPost(QStringLiteral("/2/files/upload_session/start"), "{\"close\": false}",
                                      piece(0), 0, total, keepGoing);
  if (result.StatusCode != 200) {
    result.Success = false;
    return result;
  }
  const QByteArray session = JsonAsciiString(ParseObject(result.Reply).value(QLatin1String("session_id")).toString());
  if (session.isEmpty()) {
    result.Success = false;
    result.ErrorText = QStringLiteral("Dropbox started no upload session: %1").arg(result.Reply.left(200));
    return result;
  }
  const auto cursor = [&](qint64 offset) {
    return "\"cursor\": {\"session_id\": \"" + session + "\", \"offset\": " + QByteArray::number(offset) + "}";
  };
  qint64 offset = SessionChunkSize;
  for (; total - offset > SessionChunkSize; offset += SessionChunkSize) {
    result = ContentPost(QStringLiteral("/2/files/upload_session/append_v2"), "{" + cursor(offset) + ", \"close\": false}",
                         piece(offset), offset, total, keepGoing);
    if (result.StatusCode != 200) {
      result.Success = false;
      return result;
    }
  }
  return ContentPost(QStringLiteral("/2/files/upload_session/finish"),
                     "{" + cursor(offset) + ", \"commit\": {\"path\": \"" + path +
                         "\", \"mode\": \"add\", \"autorename\": true, \"mute\": false}}",
                     piece(offset), offset, total, keepGoing);
}

TDropboxUpload TDropboxBase::Upload(const QString& albumName, const QString& fileTitle, const QByteArray& body,
                                    const std::function<bool(qint64, qint64)>& keepGoing) {
  const TQuietClient quiet(*OAuth());
  TDropboxUpload result =
      body.size() > SingleUploadLimit
          ? UploadInSession("/" + JsonAsciiString(albumName + QLatin1Char('/') + fileTitle), body, keepGoing)
          : ContentPost(QStringLiteral("/2/files/upload"), UploadArg(albumName, fileTitle), body, 0, body.size(),
                        keepGoing);
  if (result.Success)
    result.PathDisplay = ParseObject(result.Reply).value(QLatin1String("path_display")).toString();
  return result;
}
