#include "online/U_OAuth.h"

#include "Common/U_DebugLog.h"
#include "Common/U_HttpRequest.h"
#include "Common/U_UserInterface.h"
#include "online/U_IEProxy.h"
#include "online/U_Pkce.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>

#include <stdexcept>

namespace {

const QString kFormType = QStringLiteral("application/x-www-form-urlencoded");
const QString kBinaryType = QStringLiteral("application/octet-stream");

bool IsSuccess(int status) { return status >= 200 && status < 300; }

// A member as text: the token endpoint sends expires_in as a number, the rest as strings.
QString MemberText(const QJsonObject& object, const char* name) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toDouble(), 'f', 0);
  return {};
}

// The token reply with its secrets replaced, for the debug log: the log is a plain file.
QString WithoutSecrets(const QByteArray& reply) {
  QJsonObject object = QJsonDocument::fromJson(reply).object();
  if (object.isEmpty()) return QStringLiteral("(%1 bytes, not a JSON object)").arg(reply.size());
  for (const char* secret : {"access_token", "refresh_token", "id_token"})
    if (object.contains(QLatin1String(secret))) object.insert(QLatin1String(secret), QStringLiteral("(hidden)"));
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// "name=value" lines as a form body, values percent-encoded, in list order.
QByteArray FormBody(const QStringList& fields) {
  QByteArrayList parts;
  for (const QString& field : fields) {
    const qsizetype equals = field.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? field : field.left(equals);
    const QString value = equals < 0 ? QString() : field.mid(equals + 1);
    parts << QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
  }
  return parts.join('&');
}

QString RandomState() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QString state;
  for (int i = 0; i < 16; ++i)
    state += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(62)]);
  return state;
}

}  // namespace

TOAuth::TOAuth(IUserInterface* ui)
    : fResponseType(QStringLiteral("code")), fTokenParam(QStringLiteral("oauth_token")), fUi(ui) {
  fOnRequestTokenResult = [this](const QString& response) { ReadTokenReply(response); };
}

TOAuth::~TOAuth() = default;

void TOAuth::Reset() {
  fAccessToken.clear();
  fExpiresIn.clear();
  fRefreshToken.clear();
  fUsername.clear();
  fPassword.clear();
}

void TOAuth::ShowError(const QString& text) const {
  if (fUi)
    fUi->MessageBox(text, QStringLiteral("Error"), TMsgIcon::Error);
  else
    DebugLog(text);
}

THttpCall TOAuth::NewCall(const QString& url) const {
  THttpCall call;
  call.Url = url.toUtf8();
  call.UserAgent = fUserAgent.toUtf8();
  call.Timeout = fTimeout;
  call.CaFile = fCaFile;
  call.Continue = fOnProgress;
  ApplyProxy(url, call);
  return call;
}

bool TOAuth::Exchange(THttpCall& call, QByteArray& body) {
  fRetryAfter = -1;
  fResultBody.clear();
  THttpReply reply = HttpCall(call);
  if (!reply.Answered) throw EHttpError(reply.Error, reply.Cancelled, reply.TimedOut);
  fResultCode = reply.StatusCode;
  fRetryAfter = reply.RetryAfter;
  fResultBody = reply.Body;
  body = std::move(reply.Body);
  const bool ok = IsSuccess(fResultCode);
  fResultText = QString::fromUtf8(reply.StatusLine);
  if (!ok) fResultText += QStringLiteral(" - ") + QString::fromUtf8(body);
  return ok;
}

QString TOAuth::WithToken(const QString& url) const {
  return url + QLatin1Char('?') + fTokenParam + QLatin1Char('=') +
         QString::fromLatin1(QUrl::toPercentEncoding(fAccessToken));
}

bool TOAuth::MyHttpReq(const QString& url, QString& result, const QString& method) {
  fResultText.clear();
  if (method != QLatin1String("GET"))
    throw std::logic_error(("MyHttpReq Method: " + method).toStdString());
  THttpCall call = NewCall(url);
  if (!fGDataVersion.isEmpty()) call.HeaderLines << "GData-Version: " + fGDataVersion.toUtf8();
  QByteArray body;
  const bool ok = Exchange(call, body);
  result = ok ? QString::fromUtf8(body) : fResultText;
  return ok;
}

bool TOAuth::MyHttpPost(const QString& url, const QStringList& fields, QByteArray* reply) {
  // A caller's content type is good for this one POST, whatever becomes of it.
  struct ClearMimeType {
    QString& type;
    ~ClearMimeType() { type.clear(); }
  } clearMimeType{fMimeType};

  THttpCall call = NewCall(url);
  call.Post = true;
  call.ContentType = (fMimeType.isEmpty() ? kFormType : fMimeType).toUtf8();
  if (fAuthorizationViaHeader && !fAccessToken.isEmpty())
    call.HeaderLines << "Authorization: Bearer " + fAccessToken.toUtf8();
  if (fMimeType.compare(QLatin1String("application/json"), Qt::CaseInsensitive) == 0) {
    for (const QString& line : fields) call.Body += line.toUtf8() + "\r\n";
  } else {
    call.Body = FormBody(fields);
  }
  QByteArray body;
  const bool ok = Exchange(call, body);
  if (reply) *reply = body;
  return ok;
}

bool TOAuth::MyHttpPostStream(const QString& url, QByteArray& data,
                              const QList<QByteArray>& headerLines) {
  THttpCall call = NewCall(url);
  call.Post = true;
  call.ContentType = (fMimeType.isEmpty() ? kBinaryType : fMimeType).toUtf8();
  if (fAuthorizationViaHeader && !fAccessToken.isEmpty())
    call.HeaderLines << "Authorization: Bearer " + fAccessToken.toUtf8();
  call.HeaderLines << headerLines;
  call.Body = std::move(data);
  data.clear();
  QByteArray body;
  const bool ok = Exchange(call, body);
  if (ok) data = std::move(body);
  return ok;
}

QString TOAuth::HttpRequest(const QString& url, bool silent, const QString& method) {
  QString result;
  if (!MyHttpReq(WithToken(url), result, method)) return {};
  if (fResultCode == 200) return result;
  if (!silent) ShowError(QStringLiteral("Error on GET: %1 %2").arg(fResultCode).arg(fResultText));
  return {};
}

QString TOAuth::HttpPost(const QString& url, const QStringList& params, const QString& acceptStatus) {
  QByteArray reply;
  const QString target = fAuthorizationViaHeader ? url : WithToken(url);
  if (!MyHttpPost(target, params, &reply)) {
    if (!acceptStatus.isEmpty() && acceptStatus.contains(QString::number(fResultCode)))
      return QString::fromUtf8(reply);
    DebugLog(QStringLiteral("Error on POST: %1 %2").arg(fResultCode).arg(fResultText));
    return {};
  }
  if (fResultCode == 200 || fResultCode == 201) return QString::fromUtf8(reply);
  ShowError(QStringLiteral("Error on POST: %1 %2").arg(fResultCode).arg(fResultText));
  return {};
}

QString TOAuth::HttpPostBinary(const QString& url, QByteArray& data, const QList<QByteArray>& headerLines) {
  const QString target = fAuthorizationViaHeader ? url : WithToken(url);
  if (!MyHttpPostStream(target, data, headerLines)) return {};
  if (fResultCode == 200 || fResultCode == 201) return QString::fromUtf8(data);
  ShowError(QStringLiteral("Error on POST: %1 %2").arg(fResultCode).arg(fResultText));
  return {};
}

void TOAuth::ReadTokenReply(const QString& response) {
  const QJsonDocument document = QJsonDocument::fromJson(response.toUtf8());
  if (!document.isObject()) return;
  const QJsonObject object = document.object();
  fAccessToken = MemberText(object, "access_token");
  fRefreshToken = MemberText(object, "refresh_token");
  fExpiresIn = MemberText(object, "expires_in");
}

QString TOAuth::GetAuthenticateByBrowserUrl() {
  fState = RandomState();
  QString url = fUrlAuth + QStringLiteral("?response_type=") + fResponseType +
                QStringLiteral("&client_id=") + fClientId + QStringLiteral("&state=") + fState;
  if (!fRedirectUri.isEmpty()) url += QStringLiteral("&redirect_uri=") + fRedirectUri;
  if (!fScope.isEmpty()) url += QStringLiteral("&scope=") + fScope;
  if (!fMaxAuthAge.isEmpty()) url += QStringLiteral("&max_auth_age=") + fMaxAuthAge;
  if (!fExtraAuthParams.isEmpty()) url += QLatin1Char('&') + fExtraAuthParams;
  // Without a secret, the code alone must not be enough to get a token.
  fCodeVerifier.clear();
  if (fClientSecret.isEmpty()) {
    fCodeVerifier = NewPkceVerifier();
    url += QStringLiteral("&code_challenge=") + PkceChallenge(fCodeVerifier) +
           QStringLiteral("&code_challenge_method=S256");
  }
  return url;
}

bool TOAuth::AuthenticateByBrowser() {
  if (QDesktopServices::openUrl(QUrl(GetAuthenticateByBrowserUrl()))) return true;
  if (fUi) fUi->MessageBox(QStringLiteral("Unable to open browser"), ApplicationTitle(), TMsgIcon::Warning);
  return false;
}

bool TOAuth::RequestToken(const QString& code) {
  QStringList fields{QStringLiteral("client_id=") + fClientId};
  if (!fClientSecret.isEmpty())
    fields << QStringLiteral("client_secret=") + fClientSecret;
  else
    fields << QStringLiteral("code_verifier=") + fCodeVerifier;
  fields << QStringLiteral("code=") + code;
  if (!fRedirectUri.isEmpty()) fields << QStringLiteral("redirect_uri=") + fRedirectUri;
  fields << QStringLiteral("grant_type=authorization_code");
  try {
    QByteArray reply;
    const bool ok = MyHttpPost(fUrlToken, fields, &reply);
    fLastError = ok ? QString() : fResultText;
    if (ok && fOnRequestTokenResult) fOnRequestTokenResult(QString::fromUtf8(reply));
    return ok;
  } catch (const EHttpError& e) {
    fLastError = e.Message();
    ShowError(QStringLiteral("Error getting security token: %1").arg(e.Message()));
    return false;
  }
}

bool TOAuth::DoRefreshToken() {
  if (fRefreshToken.isEmpty()) {
    fLastError = QStringLiteral("No refresh token");
    return false;
  }
  QStringList fields{QStringLiteral("client_id=") + fClientId};
  // A client signed in with PKCE has no secret; the token endpoint takes the id alone.
  if (!fClientSecret.isEmpty()) fields << QStringLiteral("client_secret=") + fClientSecret;
  fields << QStringLiteral("refresh_token=") + fRefreshToken
         << QStringLiteral("grant_type=refresh_token");
  try {
    QByteArray reply;
    if (!MyHttpPost(fUrlToken, fields, &reply)) {
      fLastError = fResultText;
      return false;
    }
    fLastError.clear();
    DebugLog(QStringLiteral("RefreshToken DataString: %1").arg(WithoutSecrets(reply)));
    const QJsonObject object = QJsonDocument::fromJson(reply).object();
    fAccessToken = MemberText(object, "access_token");
    fExpiresIn = MemberText(object, "expires_in");
    // A service that rotates its refresh tokens sends the next one along.
    if (const QString next = MemberText(object, "refresh_token"); !next.isEmpty()) fRefreshToken = next;
    return !fAccessToken.isEmpty();
  } catch (const EHttpError& e) {
    fLastError = e.Message();
    ShowError(QStringLiteral("Error refreshing token: %1").arg(e.Message()));
    return false;
  }
}
