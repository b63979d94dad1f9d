#pragma once
// Dropbox's API as the client meets it, served on 127.0.0.1 (plain or over TLS): the
// token endpoint, users/get_current_account, sharing/create_shared_link_with_settings and
// files/upload, with Dropbox's statuses and error bodies. One server stands for the web,
// API and content hosts. Tests can force a status, slow an answer down, and read back
// every request.

#include "online/U_Dropbox.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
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
  // of the app secret.
  void IssueCode(const QString& code, const QString& challenge = {});
  // The code the sign-in page (/oauth2/authorize) showed last.
  QString LastPageCode() const;
  // An access token the API accepts, as if issued earlier.
  void AcceptToken(const QString& token);
  QString LastIssuedToken() const;
  // A folder that exists in the account (uploads create theirs).
  void AddFolder(const QString& path);
  // Whether a link that already exists comes back in the 409 answer's metadata.
  void SetConflictMetadata(bool withMetadata);
  // Every later request to path gets this status and body; with times, only that many.
  void ForceAnswer(const QString& path, int status, const QByteArray& body, int times = -1);
  // Every later answer to path waits this long first (released at once when the server
  // stops).
  void SetDelay(const QString& path, std::chrono::milliseconds delay);

  QList<TDropboxRequest> Requests() const;
  QList<TDropboxRequest> Requests(const QString& path) const;
  QStringList StoredFiles() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
