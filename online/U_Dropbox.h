#pragma once
// The Dropbox client: signs the user in with a code that Dropbox shows and the user
// pastes, keeps the short-lived access token fresh with the refresh token of that sign-in,
// checks that the tokens still work, creates shared links for album folders and sends one
// picture to an album (through an upload session when it is too large for one request).
// Requests that get no answer at all (no connection, a TLS failure) leave CheckAccount,
// Login and CreateShare as EHttpError.

#include "online/U_OAuth.h"

#include <QByteArray>
#include <QString>

#include <functional>

class IUserInterface;
struct TAppSettings;

// Base addresses ("https://host[:port]") of Dropbox's three servers.
struct TDropboxEndpoints {
  QString WebUrl = QStringLiteral("https://www.dropbox.com");
  QString ApiUrl = QStringLiteral("https://api.dropboxapi.com");
  QString ContentUrl = QStringLiteral("https://content.dropboxapi.com");
};
TDropboxEndpoints DropboxEndpoints(const TAppSettings& settings);

// The outcome of one picture sent to an album.
struct TDropboxUpload {
  bool Success = false;     // status 200 or 201 with a body
  int StatusCode = 0;       // 0 without an answer
  QString Reply;            // the answer's body (Dropbox's file metadata)
  QString PathDisplay;      // where the picture landed, after any renaming
  QString ErrorText;        // "status line - body", or why no answer came
  QString ErrorSummary;     // Dropbox's error_summary of an error answer, when it gave one
  int RetryAfter = -1;      // seconds Dropbox asked to wait before trying again; -1: none
  bool NeedsSignIn = false; // the token was refused and could not be refreshed
  bool Cancelled = false;
  bool TimedOut = false;

  // Why it failed, in Dropbox's words where it gave them.
  QString Reason() const { return ErrorSummary.isEmpty() ? ErrorText : ErrorSummary; }
};

class TDropboxBase : public TOAuthData {
public:
  // Larger pictures go up in pieces: one request may carry at most 150 MiB.
  static constexpr qint64 SingleUploadLimit = 150LL * 1024 * 1024;
  static constexpr qint64 SessionChunkSize = 8LL * 1024 * 1024;

  // ui asks for the sign-in code and shows the messages; the main window's, in the program.
  explicit TDropboxBase(IUserInterface* ui = nullptr, const TDropboxEndpoints& endpoints = {});

  QString ClientId() const { return OAuth()->ClientId(); }
  void SetClientId(const QString& v) { OAuth()->SetClientId(v); }
  QString ClientSecret() const { return OAuth()->ClientSecret(); }
  void SetClientSecret(const QString& v) { OAuth()->SetClientSecret(v); }
  const TDropboxEndpoints& Endpoints() const { return fEndpoints; }
  void SetEndpoints(const TDropboxEndpoints& endpoints);

  // The tokens changed (a sign-in, a refresh) and are worth keeping. Called on the thread
  // that changed them, which may be the upload's.
  std::function<void()> OnTokensChanged;

  // True when signed in with a working token. Without prompt stored tokens that work (after
  // a refresh, if need be) are kept; otherwise (and always with prompt) the code dialog
  // asks for a new sign-in, its footer saying reason when one is given. Without an app key
  // it says how to get one instead.
  bool Login(bool prompt, const QString& reason = {});
  // A shared link of a Dropbox path (an album folder), also when it already had one.
  bool CreateShare(QString fileName, QString& url);
  QString GetAuthenticateByBrowserUrl();

  // Trades the refresh token for a new access token, quietly: a failure is the caller's to
  // tell (LastRefreshError says why). TokenTime becomes now.
  bool RefreshAccessToken();
  QString LastRefreshError() const { return fLastRefreshError; }
  // The access token is gone or ends within a few minutes, by ExpiresIn and TokenTime.
  bool TokenExpiresSoon() const;

  // Sends a picture to "/album/title" (renamed by Dropbox when the name is taken).
  // keepGoing is polled with (bytes sent, bytes in all) and cancels when it says false;
  // the client's Timeout bounds connecting and every stall. A token that ends soon is
  // refreshed first, and one that Dropbox refuses is refreshed and the request sent again.
  TDropboxUpload Upload(const QString& albumName, const QString& fileTitle, const QByteArray& body,
                        const std::function<bool(qint64, qint64)>& keepGoing = {});
  // The Dropbox-API-Arg header value of that upload, in printable ASCII as HTTP headers
  // must be: other characters as JSON \u escapes.
  static QByteArray UploadArg(const QString& albumName, const QString& fileTitle);

  // The message shown when no app key is set: where to get one and where it goes.
  static QString NoAppKeyText();

private:
  using TKeepGoing = std::function<bool(qint64, qint64)>;

  bool CheckAccount();
  void ReadToken(const QString& response);
  void TokensChanged();
  // Refreshes a missing or ending access token; true when a refresh was tried.
  bool FreshenToken();
  // A JSON POST to the API host, refreshing the token as Upload does.
  QString ApiPost(const QString& path, const QString& json, const QString& acceptStatus = {});
  // A POST to the content host with its Dropbox-API-Arg; body goes as bytes done..total.
  TDropboxUpload ContentPost(const QString& path, const QByteArray& arg, const QByteArray& body, qint64 done,
                             qint64 total, const TKeepGoing& keepGoing);
  TDropboxUpload SendContent(const QString& path, const QByteArray& arg, const QByteArray& body, qint64 done,
                             qint64 total, const TKeepGoing& keepGoing);
  TDropboxUpload UploadInSession(const QByteArray& path, const QByteArray& body, const TKeepGoing& keepGoing);
  bool ListSharedLink(const QString& path, QString& url);

  IUserInterface* fUi;
  TDropboxEndpoints fEndpoints;
  QString fLastRefreshError;
};
