#pragma once
// Dropbox's API as the client meets it, served on 127.0.0.1 (plain or over TLS): the
// token endpoint (codes, offline access with refresh tokens, the refresh grant),
// users/get_current_account, sharing/create_shared_link_with_settings and
// list_shared_links, files/upload and the upload session (start, append_v2, finish),
// with Dropbox's statuses and error bodies. Access tokens it issues expire. One server
// stands for the web, API and content hosts. Tests can force a status (with Retry-After),
// slow an answer down, expire tokens, refuse refreshes and paths, and read back every
// request. An upload session's pieces are counted and hashed, not kept.

#include "online/U_Dropbox.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class TSelfSignedCertificate;

struct TDropboxRequest {
  QString Path;
  QByteArray Body;
  QByteArray ContentType;
  QByteArray Authorization;
  QByteArray ApiArg;            // the Dropbox-API-Arg header as sent
  QJsonObject ApiArgJson;       // the same as the server's JSON parser read it
  QStringList FormFields;       // "name=value", decoded, in the order sent
  qint64 BodySize = 0;          // also for an upload session's pieces, whose Body is not kept
};

// A file as the server stored it: its size and SHA-256.
struct TDropboxStoredFile {
  qint64 Size = -1;  // -1: no such file
  QByteArray Sha256;
};

class TLocalDropboxServer {
public:
  static constexpr const char* AppKey = "vk3testappkey01";
  static constexpr const char* AppSecret = "vk3testsecret01";

  // With a certificate the server speaks TLS only.
  explicit TLocalDropboxServer(const TSelfSignedCertificate* tls = nullptr);
  ~TLocalDropboxServer();

  bool Running() const;
  QString BaseUrl() const;  // "http(s)://127.0.0.1:PORT"
  TDropboxEndpoints Endpoints() const { return {BaseUrl(), BaseUrl(), BaseUrl()}; }

  // An authorization code the user could paste; good once. With a challenge the code
  // was given to a PKCE sign-in, and the token request must bring its verifier instead
  // of the app secret. A code of a sign-in with offline access also brings a refresh token.
  void IssueCode(const QString& code, const QString& challenge = {}, bool offline = true);
  // The code the sign-in page (/oauth2/authorize) showed last.
  QString LastPageCode() const;
  // An access token the API accepts, as if issued earlier.
  void AcceptToken(const QString& token);
  QString LastIssuedToken() const;
  QString LastIssuedRefreshToken() const;
  // The lifetime of the access tokens issued from now on (expires_in), in seconds.
  void SetTokenLifetime(int seconds);
  // Every access token issued or accepted so far is expired from now on; with uploads,
  // once that many more pictures have been stored.
  void ExpireTokens(int uploads = 0);
  // Refresh grants are refused from now on (the user withdrew the app's access).
  void RevokeRefreshTokens();
  // Uploads to a path holding text are refused as a malformed path.
  void RefusePathsContaining(const QString& text);
  // A folder that exists in the account (uploads create theirs).
  void AddFolder(const QString& path);
  // Whether a link that already exists comes back in the 409 answer's metadata.
  void SetConflictMetadata(bool withMetadata);
  // Every later request to path gets this status and body; with times, only that many.
  // A retryAfter of 0 or more goes along as the Retry-After header.
  void ForceAnswer(const QString& path, int status, const QByteArray& body, int times = -1, int retryAfter = -1);
  // Every later answer to path waits this long first (released at once when the server
  // stops).
  void SetDelay(const QString& path, std::chrono::milliseconds delay);

  // Each answer as one line ("POST /2/files/upload 200"), from the server's thread; set it
  // before the first request.
  void SetAnswerLog(std::function<void(const QString& line)> log);

  QList<TDropboxRequest> Requests() const;
  QList<TDropboxRequest> Requests(const QString& path) const;
  QStringList StoredFiles() const;
  TDropboxStoredFile StoredFile(const QString& displayPath) const;

  // The lines that point Velkora's settings file at this server, in that file's own form.
  QString SettingsText() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
