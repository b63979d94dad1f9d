#include "support/LocalDropboxServer.h"

#include "support/LocalRatingServer.h"
#include "support/SelfSignedCertificate.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

const char* kJson = "application/json";

// Builds Dropbox's error body in compact JSON, e.g. Error("path/conflict/file/..",
// {{".tag","path"}}) gives {"error_summary":"path/conflict/file/..","error":{".tag":"path"}}.
std::string Error(const QString& summary, const QJsonObject& error) {
  QJsonObject body{{"error_summary", summary}, {"error", error}};
  return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

std::string Json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QString Header(const httplib::Request& req, const char* name) {
  return QString::fromStdString(req.get_header_value(name));
}

// True only when every byte lies in 0x20..0x7e, and an empty text passes. Upload uses it to answer
// 400 to a Dropbox-API-Arg header carrying control or non-ASCII bytes.
bool PrintableAscii(const std::string& text) {
  for (const unsigned char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// Everything before the last slash, or empty for a top-level or slashless path: "/a/b.jpg" gives
// "/a" and "/b.jpg" gives "". Store's folder loop stops on that empty result.
QString Parent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QString() : path.left(slash);
}

// Prologue records the path and size of requests under this prefix, but not their bodies.
const char* kSessionPrefix = "/2/files/upload_session/";

// Hashes the raw bytes, so a whole upload gives the same SHA-256 as an upload session fed the same
// bytes in pieces.
QByteArray Sha256(const std::string& data) {
  return QCryptographicHash::hash(QByteArrayView(data.data(), static_cast<qsizetype>(data.size())),
                                  QCryptographicHash::Sha256);
}

}  // namespace

// The server and all state shared between its thread and the test's thread. Handlers and the
// public setters take Lock before touching the fields after it.
struct TLocalDropboxServer::TImpl {
  std::unique_ptr<httplib::Server> Http;
  std::thread Thread;
  // Stays -1 unless bind_to_any_port succeeds; BaseUrl shows whatever it holds.
  int Port = -1;
  bool Tls = false;

  // Mutable so that const readers such as Requests() can lock it.
  mutable std::mutex Lock;
  // The destructor notifies this after setting Stopped, so a delayed answer in Prologue stops
  // waiting at once.
  std::condition_variable Stopping;
  bool Stopped = false;
  QList<TDropboxRequest> Requests;
  // What a code was issued for. A non-empty Challenge makes Token demand a matching code_verifier
  // instead of the secret, and Offline makes Token add a refresh token.
  struct TCode {
    QString Challenge;  // PKCE challenge; "" without
    bool Offline = true;
  };
  std::map<QString, TCode> Codes;
  QString LastPageCode;
  using TClock = std::chrono::steady_clock;
  // AcceptToken stores std::nullopt, so such a token passes Authorized until ExpireAll gives it an
  // end.
  std::map<QString, std::optional<TClock::time_point>> Tokens;  // token -> end (none: never)
  QString LastToken;
  // Numbers the issued tokens "sl.test-token-1", "-2" and so on; a number is never reused.
  int TokenCount = 0;
  // Seconds, 14400 being four hours. NewToken reads it when it issues a token, so a change affects
  // only tokens issued afterwards.
  int TokenLifetime = 14400;
  // Store counts this down on each stored file. The store that brings it to 0 calls ExpireAll
  // once, and 0 then leaves it unarmed again.
  int ExpireAfterUploads = 0;  // 0: not armed
  // Setting every end to now makes Authorized's strict now < end check fail from then on,
  // including for tokens that had no end. Tokens issued later are unaffected.
  void ExpireAll() {
    for (auto& [token, end] : Tokens) end = TClock::now();
  }
  QSet<QString> RefreshTokens;
  QString LastRefresh;
  bool RefreshRevoked = false;
  QStringList RefusedTexts;
  QSet<QString> Folders;             // lower-case paths
  std::map<QString, QString> Links;  // lower-case path -> url
  // Kept in store order. Store compares against them case-insensitively, so "/A.jpg" conflicts
  // with an existing "/a.jpg".
  QStringList Files;                 // display paths
  std::map<QString, TDropboxStoredFile> FileInfo;  // lower-case path -> size and hash
  // Offset is the number of bytes received so far, and the next cursor must name exactly that.
  // Hash grows with each piece, so finish yields the whole file's SHA-256 without keeping its
  // bytes.
  struct TSession {
    qint64 Offset = 0;
    std::unique_ptr<QCryptographicHash> Hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
  };
  std::map<QString, TSession> Sessions;
  // Names sessions "session-1", "session-2" and so on.
  int SessionCount = 0;
  bool ConflictMetadata = true;
  // Times counts down with each forced answer. At 0 the entry stays but Prologue skips it, so
  // later requests get their real answers again. A RetryAfter of -1 sends no header.
  struct TForced {
    int Status = 0;
    QByteArray Body;
    int Times = -1;  // answers left; -1: every one
    int RetryAfter = -1;
  };
  std::map<QString, TForced> Forced;
  std::map<QString, std::chrono::milliseconds> Delays;
  // Called by the logger on the server thread after each answer.
  std::function<void(const QString&)> AnswerLog;

  // Records the request, waits when asked to, and gives a forced answer. True when the
  // request still needs its real answer.
  bool Prologue(const httplib::Request& req, httplib::Response& res) {
    TDropboxRequest seen;
    seen.Path = QString::fromStdString(req.path);
    // Kept even when the body itself is not, so tests can check the sizes of upload pieces.
    seen.BodySize = static_cast<qint64>(req.body.size());
    // The pieces of a large upload are counted and hashed only: tests send hundreds of MB.
    if (!req.path.starts_with(kSessionPrefix)) seen.Body = QByteArray::fromStdString(req.body);
    seen.ContentType = QByteArray::fromStdString(req.get_header_value("Content-Type"));
    seen.Authorization = QByteArray::fromStdString(req.get_header_value("Authorization"));
    seen.ApiArg = QByteArray::fromStdString(req.get_header_value("Dropbox-API-Arg"));
    // An empty object when the header is missing or is not a JSON object.
    seen.ApiArgJson = QJsonDocument::fromJson(seen.ApiArg).object();
    // Decodes each form field. The '+' in a value becomes a space before percent-decoding, so
    // "refresh_token=a%2Bb" is recorded as "refresh_token=a+b".
    if (seen.ContentType.startsWith("application/x-www-form-urlencoded"))
      for (const QByteArray& field : seen.Body.split('&')) {
        const qsizetype eq = field.indexOf('=');
        seen.FormFields << QUrl::fromPercentEncoding(field.left(eq)) + QLatin1Char('=') +
                               QUrl::fromPercentEncoding(field.mid(eq + 1).replace('+', ' '));
      }
    // Taken only after decoding. wait_for releases Lock while it waits, so other requests and the
    // test's setters can proceed, and it returns early once Stopped is set.
    std::unique_lock lock(Lock);
    Requests << seen;
    if (const auto delay = Delays.find(seen.Path); delay != Delays.end())
      Stopping.wait_for(lock, delay->second, [this] { return Stopped; });
    // Times 0 means the forced answer is used up. An entry with Times -1 is never counted down and
    // answers every request.
    if (const auto forced = Forced.find(seen.Path); forced != Forced.end() && forced->second.Times != 0) {
      res.status = forced->second.Status;
      res.set_content(forced->second.Body.toStdString(), kJson);
      if (forced->second.RetryAfter >= 0) res.set_header("Retry-After", std::to_string(forced->second.RetryAfter));
      if (forced->second.Times > 0) --forced->second.Times;
      // False keeps the route's own handler from running: no token check and no change of state
      // happen.
      return false;
    }
    return true;
  }

  // The caller's token, or an answer of 401 and false.
  bool Authorized(const httplib::Request& req, httplib::Response& res) {
    const QString auth = Header(req, "Authorization");
    // "Bearer " is 7 characters. A missing header or another scheme finds no token and is answered
    // as invalid_access_token.
    const auto token = auth.startsWith(QLatin1String("Bearer ")) ? Tokens.find(auth.mid(7)) : Tokens.end();
    // The caller holds Lock. A token with no end always passes; any other passes only strictly
    // before its end.
    if (token != Tokens.end() && (!token->second || TClock::now() < *token->second)) return true;
    res.status = 401;
    const char* tag = token == Tokens.end() ? "invalid_access_token" : "expired_access_token";
    // The summary is, for example, "expired_access_token/".
    res.set_content(Error(QStringLiteral("%1/").arg(tag), {{".tag", tag}}), kJson);
    return false;
  }

  // The caller holds Lock. The token's end is now plus the current TokenLifetime, and the token
  // also becomes LastToken.
  QString NewToken() {
    LastToken = QStringLiteral("sl.test-token-%1").arg(++TokenCount);
    Tokens[LastToken] = TClock::now() + std::chrono::seconds(TokenLifetime);
    return LastToken;
  }

  // Why Dropbox would refuse to store a file at path: a path that does not start at the
  // root, an empty, "." or ".." component (as "//name.jpg" has), or one the test refused.
  QString PathError(const QString& path) const {
    // "a.jpg" fails here. For "/" the split yields one empty part, so it fails, and so do a
    // trailing slash, "/x/./y" and "/x//y".
    if (!path.startsWith(QLatin1Char('/'))) return QStringLiteral("malformed_path");
    for (const QString& part : path.mid(1).split(QLatin1Char('/')))
      if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return QStringLiteral("malformed_path");
    // A case-sensitive substring test against each text given to RefusePathsContaining.
    for (const QString& text : RefusedTexts)
      if (path.contains(text)) return QStringLiteral("malformed_path");
    return {};
  }

  // A 409 whose summary is, for example, "path/malformed_path/..", with the reason nested under
  // path.
  void RefusePath(httplib::Response& res, const QString& why) {
    res.status = 409;
    res.set_content(Error(QStringLiteral("path/%1/..").arg(why), {{".tag", "path"}, {"path", QJsonObject{{".tag", why}}}}),
                    kJson);
  }

  // Stores a file of size bytes with hash at path, renamed when asked and needed; false
  // after a conflict answer.
  bool Store(const QString& path, bool autorename, qint64 size, const QByteArray& hash, httplib::Response& res) {
    QString stored = path;
    const QFileInfo info(path);
    // Renames until the name is free. If "/P/a.jpg" exists it tries "/P/a (1).jpg", then "/P/a
    // (2).jpg". completeBaseName keeps "a.b" of "a.b.jpg", and a top-level "/a.jpg" becomes "/a
    // (1).jpg".
    for (int n = 1; Files.contains(stored, Qt::CaseInsensitive); ++n) {
      if (!autorename) {
        res.status = 409;
        res.set_content(Error("path/conflict/file/..", {{".tag", "path"}}), kJson);
        return false;
      }
      stored = Parent(path) + QStringLiteral("/%1 (%2).%3").arg(info.completeBaseName()).arg(n).arg(info.suffix());
    }
    Files << stored;
    // Keyed in lower case so StoredFile finds the file whatever case the test asks with.
    FileInfo[stored.toLower()] = {size, hash};
    // Counts only files actually stored. Authorization was checked before Store ran, so the upload
    // that triggers expiry still succeeds.
    if (ExpireAfterUploads > 0 && --ExpireAfterUploads == 0) ExpireAll();
    // Storing "/A/B/c.jpg" adds "/a/b" and "/a", which makes them folders CreateLink will accept.
    for (QString folder = Parent(stored); !folder.isEmpty(); folder = Parent(folder)) Folders.insert(folder.toLower());
    res.set_content(Json({{"name", QFileInfo(stored).fileName()}, {"path_lower", stored.toLower()},
                          {"path_display", stored}, {"id", "id:test"}, {"size", size}}),
                    kJson);
    return true;
  }

  void Token(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(Lock);
    // httplib's get_param_value reads the URL query as well as a url-encoded form body.
    const auto param = [&](const char* name) { return QString::fromStdString(req.get_param_value(name)); };
    const auto refuse = [&](const char* error, const char* description) {
      res.status = 400;
      res.set_content(Json({{"error", error}, {"error_description", description}}), kJson);
    };
    // client_id is checked first, for every grant type.
    if (param("client_id") != QLatin1String(AppKey)) return refuse("invalid_client", "Invalid client_id or client_secret");
    const QString grant = param("grant_type");
    QJsonObject answer{{"token_type", "bearer"}};
    if (grant == QLatin1String("authorization_code")) {
      const auto code = Codes.find(param("code"));
      if (code == Codes.end()) return refuse("invalid_grant", "code doesn't exist or has expired");
      const QString challenge = code->second.Challenge;
      // With a challenge, the unpadded base64url SHA-256 of code_verifier must equal the challenge
      // (PKCE S256), and no secret is checked. Without one, client_secret must equal AppSecret.
      if (challenge.isEmpty() ? param("client_secret") != QLatin1String(AppSecret)
                              : QString::fromLatin1(QCryptographicHash::hash(param("code_verifier").toLatin1(),
                                                                             QCryptographicHash::Sha256)
                                                        .toBase64(QByteArray::Base64UrlEncoding |
                                                                  QByteArray::OmitTrailingEquals)) != challenge)
        return refuse("invalid_grant", "invalid code verifier or client secret");
      // Refresh tokens are numbered from the count already issued: the first is "test-refresh-1".
      if (code->second.Offline) {
        LastRefresh = QStringLiteral("test-refresh-%1").arg(RefreshTokens.size() + 1);
        RefreshTokens.insert(LastRefresh);
        answer.insert("refresh_token", LastRefresh);
      }
      answer.insert("account_id", "dbid:AAtestaccount");
      answer.insert("uid", "12345");
      // Erased only after success, so a wrong verifier leaves the code usable, while reusing a
      // redeemed code gets invalid_grant.
      Codes.erase(code);
    } else if (grant == QLatin1String("refresh_token") && !param("refresh_token").isEmpty()) {
      // A sign-in without a secret (PKCE) refreshes with the app key alone.
      if (RefreshRevoked) return refuse("invalid_grant", "refresh token is invalid or revoked");
      // The secret is checked only when the request sends one.
      if (req.has_param("client_secret") && param("client_secret") != QLatin1String(AppSecret))
        return refuse("invalid_client", "Invalid client_id or client_secret");
    } else {
      return refuse("unsupported_grant_type", "grant_type is not supported");
    }
    // Both grants end here with a fresh access token whose lifetime is reported as expires_in.
    answer.insert("access_token", NewToken());
    answer.insert("expires_in", TokenLifetime);
    res.set_content(Json(answer), kJson);
  }

  void CurrentAccount(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(Lock);
    if (!Authorized(req, res)) return;
    // Qt reads only arrays and objects at the top: the body goes into an array to be read.
    QJsonParseError parsed;
    const QJsonDocument wrapped =
        QJsonDocument::fromJson("[" + QByteArray::fromStdString(req.body) + "]", &parsed);
    // Only a body that is exactly JSON null, surrounding whitespace allowed, passes. An empty body
    // wraps to "[]" and "{}" is not null, so both fail.
    const bool isNull = parsed.error == QJsonParseError::NoError && wrapped.array().size() == 1 &&
                        wrapped.array().first().isNull();
    // startsWith lets "application/json; charset=utf-8" through.
    if (!Header(req, "Content-Type").startsWith(QLatin1String(kJson)) || !isNull) {
      res.status = 400;
      res.set_content("Error in call to API function \"users/get_current_account\": request body: could not decode input as JSON",
                      "text/plain");
      return;
    }
    res.set_content(Json({{"account_id", "dbid:AAtestaccount"}, {"email", "tester@example.org"}}), kJson);
  }

  void CreateLink(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(Lock);
    if (!Authorized(req, res)) return;
    const QJsonObject args = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
    const QString path = args.value("path").toString();
    // A missing path reads as "" and so gets the same 400.
    if (!path.startsWith(QLatin1Char('/'))) {
      res.status = 400;
      res.set_content("Error in call to API function \"sharing/create_shared_link_with_settings\": request body: could not decode input as JSON",
                      "text/plain");
      return;
    }
    const QString key = path.toLower();
    // The folder must come from AddFolder or from the parents of a stored file.
    if (!Folders.contains(key)) {
      res.status = 409;
      res.set_content(Error("path/not_found/..", {{".tag", "path"}, {"path", QJsonObject{{".tag", "not_found"}}}}), kJson);
      return;
    }
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QJsonObject metadata{{".tag", "folder"}, {"name", name}, {"path_lower", key}};
    // A second link request for the same folder gets 409. ConflictMetadata decides whether the
    // existing url comes back in the error.
    if (const auto link = Links.find(key); link != Links.end()) {
      res.status = 409;
      QJsonObject error{{".tag", "shared_link_already_exists"}};
      if (ConflictMetadata) {
        QJsonObject existing = metadata;
        existing.insert("url", link->second);
        error.insert("shared_link_already_exists", QJsonObject{{".tag", "metadata"}, {"metadata", existing}});
      }
      res.set_content(Error("shared_link_already_exists/..", error), kJson);
      return;
    }
    const QString url = QStringLiteral("https://www.dropbox.com/scl/fo/test%1/%2?rlkey=k%1&dl=0")
                            .arg(Links.size() + 1)
                            .arg(QString::fromLatin1(QUrl::toPercentEncoding(name)));
    Links[key] = url;
    QJsonObject answer = metadata;
    answer.insert("url", url);
    res.set_content(Json(answer), kJson);
  }

  void Upload(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(Lock);
    if (!Authorized(req, res)) return;
    const std::string arg = req.get_header_value("Dropbox-API-Arg");
    const QJsonObject args = QJsonDocument::fromJson(QByteArray::fromStdString(arg)).object();
    const QString path = args.value("path").toString();
    // Checked in this order: the header and the path, then the Content-Type, then PathError. A
    // request failing several checks gets the first failure's answer.
    if (!PrintableAscii(arg) || !path.startsWith(QLatin1Char('/'))) {
      res.status = 400;
      res.set_content("Error in call to API function \"files/upload\": HTTP header \"Dropbox-API-Arg\": could not decode input as JSON",
                      "text/plain");
      return;
    }
    if (!OctetStream(req, res, "files/upload")) return;
    if (const QString why = PathError(path); !why.isEmpty()) return RefusePath(res, why);
    // Store writes the answer, a conflict included, into res.
    Store(path, args.value("autorename").toBool(), static_cast<qint64>(req.body.size()), Sha256(req.body), res);
  }

  bool OctetStream(const httplib::Request& req, httplib::Response& res, const char* function) {
    // An exact match, so a Content-Type with parameters added is refused.
    if (Header(req, "Content-Type") == QLatin1String("application/octet-stream")) return true;
    res.status = 400;
    res.set_content(QStringLiteral("Error in call to API function \"%1\": Bad HTTP \"Content-Type\" header")
                        .arg(function)
                        .toStdString(),
                    "text/plain");
    return false;
  }

  // The session a cursor names, at the offset it names; null after an error answer.
  TSession* Cursor(const QJsonObject& args, httplib::Response& res) {
    const QJsonObject cursor = args.value("cursor").toObject();
    const auto session = Sessions.find(cursor.value("session_id").toString());
    if (session == Sessions.end()) {
      res.status = 409;
      res.set_content(Error("not_found/..", {{".tag", "not_found"}}), kJson);
      return nullptr;
    }
    // A missing offset reads as -1, which no session's offset equals. Example: after a start with
    // 10 bytes, an append at offset 10 passes, while offset 0 gets incorrect_offset with
    // correct_offset 10.
    if (static_cast<qint64>(cursor.value("offset").toDouble(-1)) != session->second.Offset) {
      res.status = 409;
      res.set_content(Error("incorrect_offset/..", {{".tag", "incorrect_offset"}, {"correct_offset", session->second.Offset}}),
                      kJson);
      return nullptr;
    }
    return &session->second;
  }

  QJsonObject SessionArgs(const httplib::Request& req) {
    // A missing header gives an empty object, which Cursor answers with not_found.
    return QJsonDocument::fromJson(QByteArray::fromStdString(req.get_header_value("Dropbox-API-Arg"))).object();
  }

  void SessionStart(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(Lock);
    if (!Authorized(req, res) || !OctetStream(req, res, "files/upload_session/start")) return;
    // The start request's body is the first piece of the file.
    const QString id = QStringLiteral("session-%1").arg(++SessionCount);
    TSession& session = Sessions[id];
    session.Hash->addData(QByteArrayView(req.body.data(), static_cast<qsizetype>(req.body.size())));
    session.Offset = static_cast<qint64>(req.body.size());
    res.set_content(Json({{"session_id", id}}), kJson);
  }

  void SessionAppend(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(Lock);
    if (!Authorized(req, res) || !OctetStream(req, res, "files/upload_session/append_v2")) return;
    TSession* session = Cursor(SessionArgs(req), res);
    if (!session) return;
    session->Hash->addData(QByteArrayView(req.body.data(), static_cast<qsizetype>(req.body.size())));
    session->Offset += static_cast<qint64>(req.body.size());
    // A successful append answers with JSON null.
    res.set_content("null", kJson);
  }

  void SessionFinish(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(Lock);
    if (!Authorized(req, res) || !OctetStream(req, res, "files/upload_session/finish")) return;
    const QJsonObject args = SessionArgs(req);
    TSession* session = Cursor(args, res);
    if (!session) return;
    const QJsonObject commit = args.value("commit").toObject();
    const QString path = commit.value("path").toString();
    // Refused before the final piece is hashed, so the session keeps its offset and can still be
    // finished to another path.
    if (const QString why = PathError(path); !why.isEmpty()) return RefusePath(res, why);
    session->Hash->addData(QByteArrayView(req.body.data(), static_cast<qsizetype>(req.body.size())));
    // Pieces of 4, 4 and 2 bytes give a size of 10.
    const qint64 size = session->Offset + static_cast<qint64>(req.body.size());
    const QByteArray hash = session->Hash->result();
    // Erased before Store, so even a conflict answer ends the session.
    Sessions.erase(args.value("cursor").toObject().value("session_id").toString());
    Store(path, commit.value("autorename").toBool(), size, hash, res);
  }

  void ListLinks(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(Lock);
    if (!Authorized(req, res)) return;
    // Lower-cased, so the lookup ignores case. Without a link the list is empty, and has_more is
    // always false.
    const QString key = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object().value("path").toString().toLower();
    QJsonArray links;
    if (const auto link = Links.find(key); link != Links.end())
      links.append(QJsonObject{{".tag", "folder"}, {"url", link->second}, {"path_lower", key},
                               {"name", key.mid(key.lastIndexOf(QLatin1Char('/')) + 1)}});
    res.set_content(Json({{"links", links}, {"has_more", false}}), kJson);
  }
};

TLocalDropboxServer::TLocalDropboxServer(const TSelfSignedCertificate* tls) : fImpl(std::make_unique<TImpl>()) {
  KeepTrafficLocal();
  if (tls) {
    fImpl->Http = std::make_unique<httplib::SSLServer>(tls->CertificateFile().toLocal8Bit().constData(),
                                                       tls->KeyFile().toLocal8Bit().constData());
    fImpl->Tls = true;
  } else {
    fImpl->Http = std::make_unique<httplib::Server>();
  }
  TImpl* impl = fImpl.get();
  // Every POST route runs Prologue before its member. The raw impl pointer stays valid because the
  // destructor joins the thread before fImpl is freed.
  const auto route = [impl](const char* path, void (TImpl::*answer)(const httplib::Request&, httplib::Response&)) {
    impl->Http->Post(path, [impl, answer](const httplib::Request& req, httplib::Response& res) {
      if (impl->Prologue(req, res)) (impl->*answer)(req, res);
    });
  };
  route("/oauth2/token", &TImpl::Token);
  route("/2/users/get_current_account", &TImpl::CurrentAccount);
  route("/2/sharing/create_shared_link_with_settings", &TImpl::CreateLink);
  route("/2/files/upload", &TImpl::Upload);
  route("/2/files/upload_session/start", &TImpl::SessionStart);
  route("/2/files/upload_session/append_v2", &TImpl::SessionAppend);
  route("/2/files/upload_session/finish", &TImpl::SessionFinish);
  route("/2/sharing/list_shared_links", &TImpl::ListLinks);
  // The sign-in page: the app's user is signed in and agrees at once, and the page shows
  // the code to paste, bound to the sign-in's PKCE challenge.
  impl->Http->Get("/oauth2/authorize", [impl](const httplib::Request& req, httplib::Response& res) {
    // Checked before locking. GET requests skip Prologue, so Requests() never lists them.
    if (req.get_param_value("client_id") != AppKey || req.get_param_value("response_type") != "code") {
      res.status = 400;
      res.set_content("Invalid client_id or response_type", "text/plain");
      return;
    }
    std::lock_guard lock(impl->Lock);
    // Numbered by how many codes are currently held, starting at "standin-1".
    const QString code = QStringLiteral("standin-%1").arg(impl->Codes.size() + 1);
    // Offline only when token_access_type is exactly "offline". Without a code_challenge parameter
    // the challenge is empty, and Token then wants the secret.
    impl->Codes[code] = {QString::fromStdString(req.get_param_value("code_challenge")),
                         req.get_param_value("token_access_type") == "offline"};
    impl->LastPageCode = code;
    res.set_content("<html><body><p>Enter this code into Velkora:</p><pre id=\"code\">" + code.toStdString() +
                        "</pre></body></html>",
                    "text/html");
  });
  impl->Http->set_logger([impl](const httplib::Request& req, const httplib::Response& res) {
    if (impl->AnswerLog)
      impl->AnswerLog(QStringLiteral("%1 %2 %3").arg(QString::fromStdString(req.method), QString::fromStdString(req.path))
                          .arg(res.status));
  });
  // For example, unreadable certificate files: Port stays -1 and no thread starts.
  if (!fImpl->Http->is_valid()) return;
  fImpl->Port = fImpl->Http->bind_to_any_port("127.0.0.1");
  if (fImpl->Port <= 0) return;
  fImpl->Thread = std::thread([impl] { impl->Http->listen_after_bind(); });
  // Waits at most 500 × 10 ms, five seconds; Running() tells the test whether listening began.
  for (int i = 0; i < 500 && !fImpl->Http->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Sets Stopped under Lock before notifying, so a waiter in Prologue cannot miss it. The waiting
// handler then returns, and stop and join can finish.
TLocalDropboxServer::~TLocalDropboxServer() {
  {
    std::lock_guard lock(fImpl->Lock);
    fImpl->Stopped = true;
  }
  fImpl->Stopping.notify_all();
  fImpl->Http->stop();
  if (fImpl->Thread.joinable()) fImpl->Thread.join();
}

bool TLocalDropboxServer::Running() const { return fImpl->Http->is_running(); }

QString TLocalDropboxServer::BaseUrl() const {
  // A server that failed to bind shows port -1 here.
  return QStringLiteral("%1://127.0.0.1:%2").arg(fImpl->Tls ? "https" : "http").arg(fImpl->Port);
}

void TLocalDropboxServer::IssueCode(const QString& code, const QString& challenge, bool offline) {
  std::lock_guard lock(fImpl->Lock);
  // Overwrites an earlier code of the same name.
  fImpl->Codes[code] = {challenge, offline};
}

QString TLocalDropboxServer::LastPageCode() const {
  std::lock_guard lock(fImpl->Lock);
  return fImpl->LastPageCode;
}

void TLocalDropboxServer::AcceptToken(const QString& token) {
  std::lock_guard lock(fImpl->Lock);
  // No end, so only ExpireAll can expire it.
  fImpl->Tokens[token] = std::nullopt;
}

QString TLocalDropboxServer::LastIssuedToken() const {
  std::lock_guard lock(fImpl->Lock);
  return fImpl->LastToken;
}

QString TLocalDropboxServer::LastIssuedRefreshToken() const {
  std::lock_guard lock(fImpl->Lock);
  return fImpl->LastRefresh;
}

void TLocalDropboxServer::SetTokenLifetime(int seconds) {
  std::lock_guard lock(fImpl->Lock);
  fImpl->TokenLifetime = seconds;
}

void TLocalDropboxServer::ExpireTokens(int uploads) {
  std::lock_guard lock(fImpl->Lock);
  // A positive count arms or replaces the countdown. 0 or less expires every token at once.
  if (uploads > 0)
    fImpl->ExpireAfterUploads = uploads;
  else
    fImpl->ExpireAll();
}

void TLocalDropboxServer::RevokeRefreshTokens() {
  std::lock_guard lock(fImpl->Lock);
  fImpl->RefreshRevoked = true;
}

void TLocalDropboxServer::RefusePathsContaining(const QString& text) {
  std::lock_guard lock(fImpl->Lock);
  fImpl->RefusedTexts << text;
}

void TLocalDropboxServer::AddFolder(const QString& path) {
  std::lock_guard lock(fImpl->Lock);
  fImpl->Folders.insert(path.toLower());
}

void TLocalDropboxServer::SetConflictMetadata(bool withMetadata) {
  std::lock_guard lock(fImpl->Lock);
  fImpl->ConflictMetadata = withMetadata;
}

void TLocalDropboxServer::ForceAnswer(const QString& path, int status, const QByteArray& body, int times,
                                      int retryAfter) {
  std::lock_guard lock(fImpl->Lock);
  // Replaces an earlier forced answer for the same exact request path, such as "/2/files/upload".
  fImpl->Forced[path] = {status, body, times, retryAfter};
}

void TLocalDropboxServer::SetDelay(const QString& path, std::chrono::milliseconds delay) {
  std::lock_guard lock(fImpl->Lock);
  fImpl->Delays[path] = delay;
}

void TLocalDropboxServer::SetAnswerLog(std::function<void(const QString& line)> log) {
  fImpl->AnswerLog = std::move(log);
}

// An empty path matches every request.
QList<TDropboxRequest> TLocalDropboxServer::Requests() const { return Requests({}); }

// Copied element by element under the lock: a list sharing its buffer with the server's
// would be read here while the server's thread grows it.
QList<TDropboxRequest> TLocalDropboxServer::Requests(const QString& path) const {
  std::lock_guard lock(fImpl->Lock);
  QList<TDropboxRequest> matching;
  for (const TDropboxRequest& request : std::as_const(fImpl->Requests))
    if (path.isEmpty() || request.Path == path) matching << request;
  return matching;
}

QStringList TLocalDropboxServer::StoredFiles() const {
  std::lock_guard lock(fImpl->Lock);
  return fImpl->Files;
}

TDropboxStoredFile TLocalDropboxServer::StoredFile(const QString& displayPath) const {
  std::lock_guard lock(fImpl->Lock);
  const auto file = fImpl->FileInfo.find(displayPath.toLower());
  // An unknown path gives the default, Size -1.
  return file == fImpl->FileInfo.end() ? TDropboxStoredFile{} : file->second;
}

QString TLocalDropboxServer::SettingsText() const {
  // Points the web, API and content URLs all at this one server, and adds the test app key.
  const QString url = BaseUrl();
  return QStringLiteral("[Software\\Zemaworks\\Velkora]\n"
                        "\"DropboxWebUrl\"=\"%1\"\n"
                        "\"DropboxApiUrl\"=\"%1\"\n"
                        "\"DropboxContentUrl\"=\"%1\"\n"
                        "\"DropboxAppKey\"=\"%2\"\n")
      .arg(url, QLatin1String(AppKey));
}
