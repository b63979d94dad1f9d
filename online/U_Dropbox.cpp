#include "online/U_Dropbox.h"

#include "Common/U_AppSettings.h"
#include "Common/U_DateTime.h"
#include "Common/U_UserInterface.h"
#include "online/U_DropboxCode.h"
#include "online/U_JsonText.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// "https://host/" and "https://host" name the same server.
QString Base(const QString& url) {
  QString base = url.trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

QJsonObject ParseObject(const QString& text) {
  return QJsonDocument::fromJson(text.toUtf8()).object();
}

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
  oauth.SetOnRequestTokenResult([this](const QString& response) { ReadToken(response); });
}

void TDropboxBase::SetEndpoints(const TDropboxEndpoints& endpoints) {
  fEndpoints = {Base(endpoints.WebUrl), Base(endpoints.ApiUrl), Base(endpoints.ContentUrl)};
  OAuth()->SetUrlAuth(fEndpoints.WebUrl + QStringLiteral("/oauth2/authorize"));
  OAuth()->SetUrlToken(fEndpoints.ApiUrl + QStringLiteral("/oauth2/token"));
}

// Only the access token: a refresh token kept from before stays as it was.
void TDropboxBase::ReadToken(const QString& response) {
  const QJsonDocument document = QJsonDocument::fromJson(response.toUtf8());
  if (!document.isObject()) return;
  SetAccessToken(document.object().value(QLatin1String("access_token")).toString());
}

QString TDropboxBase::GetAuthenticateByBrowserUrl() { return OAuth()->GetAuthenticateByBrowserUrl(); }

bool TDropboxBase::CheckAccount() {
  TOAuth& oauth = *OAuth();
  oauth.SetMimeType(QStringLiteral("application/json"));
  oauth.SetAuthorizationViaHeader(true);
  const QString reply =
      oauth.HttpPost(fEndpoints.ApiUrl + QStringLiteral("/2/users/get_current_account"), {QStringLiteral("null")});
  return oauth.ResultCode() == 200 && !reply.isEmpty();
}

bool TDropboxBase::Login(bool prompt) {
  if (!AccessToken().isEmpty() && !prompt && CheckAccount()) return true;

  SetAccessToken({});
  if (!fUi) return false;
  QString code;
  if (!TfrmDropboxCode(*this, *fUi).Execute(code)) return false;

  TOAuth& oauth = *OAuth();
  oauth.SetAuthorizationViaHeader(false);
  if (code.isEmpty()) return false;
  if (oauth.RequestToken(code) && CheckAccount()) {
    const QDateTime now = QDateTime::currentDateTime();
    TokenTime = DateTimeToDays(now.date(), now.time());
    return true;
  }
  fUi->MessageBox(QStringLiteral("Unable to authenticate: %1 %2").arg(oauth.ResultCode()).arg(oauth.ResultText()),
                  QStringLiteral("Error"), TMsgIcon::Error);
  return false;
}

bool TDropboxBase::CreateShare(QString fileName, QString& url) {
  if (!fileName.isEmpty() && !fileName.startsWith(QLatin1Char('/'))) fileName.prepend(QLatin1Char('/'));
  TOAuth& oauth = *OAuth();
  oauth.SetMimeType(QStringLiteral("application/json"));
  oauth.SetAuthorizationViaHeader(true);
  const QString body = QStringLiteral("{\"path\": \"") + QString::fromLatin1(JsonAsciiString(fileName)) +
                       QStringLiteral("\"}");
  const QString reply = oauth.HttpPost(
      fEndpoints.ApiUrl + QStringLiteral("/2/sharing/create_shared_link_with_settings"), {body},
      QStringLiteral("409"));
  if (reply.isEmpty()) return false;

  const QJsonObject answer = ParseObject(reply);
  if (const QString link = answer.value(QLatin1String("url")).toString(); !link.isEmpty()) {
    url = link;
    return true;
  }
  // The path has a link already: Dropbox names it in the error's metadata.
  QJsonValue node = answer;
  for (const char* member : {"error", "shared_link_already_exists", "metadata"}) {
    if (!node.isObject() || !node.toObject().contains(QLatin1String(member))) return false;
    node = node.toObject().value(QLatin1String(member));
  }
  const QString existing = node.toObject().value(QLatin1String("url")).toString();
  if (existing.isEmpty()) return false;
  url = existing;
  return true;
}

QByteArray TDropboxBase::UploadArg(const QString& albumName, const QString& fileTitle) {
  return "{\"path\": \"/" + JsonAsciiString(albumName + QLatin1Char('/') + fileTitle) +
         "\", \"autorename\": true}";
}

TDropboxUpload TDropboxBase::Upload(const QString& albumName, const QString& fileTitle,
                                    const QByteArray& body,
                                    const std::function<bool(qint64, qint64)>& keepGoing) {
  TDropboxUpload result;
  TOAuth& oauth = *OAuth();
  oauth.SetAuthorizationViaHeader(true);
  oauth.SetOnProgress(keepGoing);
  QByteArray data = body;
  try {
    result.Reply = oauth.HttpPostBinary(fEndpoints.ContentUrl + QStringLiteral("/2/files/upload"), data,
                                        {"Dropbox-API-Arg: " + UploadArg(albumName, fileTitle)});
    result.StatusCode = oauth.ResultCode();
    result.Success = !result.Reply.isEmpty();
    if (result.Success)
      result.PathDisplay = ParseObject(result.Reply).value(QLatin1String("path_display")).toString();
    else
      result.ErrorText = oauth.ResultText();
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
