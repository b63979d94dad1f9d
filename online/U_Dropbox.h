#pragma once
// The Dropbox client: signs the user in with a code that Dropbox shows and the user
// pastes, checks that a stored token still works, creates shared links for album folders
// and sends one picture to an album. Requests that get no answer at all (no connection,
// a TLS failure) leave CheckAccount, Login and CreateShare as EHttpError.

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
  bool Cancelled = false;
  bool TimedOut = false;
};

class TDropboxBase : public TOAuthData {
public:
  // ui asks for the sign-in code and shows the messages; the main window's, in the program.
  explicit TDropboxBase(IUserInterface* ui = nullptr, const TDropboxEndpoints& endpoints = {});

  QString ClientId() const { return OAuth()->ClientId(); }
  void SetClientId(const QString& v) { OAuth()->SetClientId(v); }
  QString ClientSecret() const { return OAuth()->ClientSecret(); }
  void SetClientSecret(const QString& v) { OAuth()->SetClientSecret(v); }
  const TDropboxEndpoints& Endpoints() const { return fEndpoints; }
  void SetEndpoints(const TDropboxEndpoints& endpoints);

  // True when signed in with a working token. Without prompt a stored token that works
  // is kept; otherwise (and always with prompt) the code dialog asks for a new sign-in.
  bool Login(bool prompt);
  // A shared link of a Dropbox path (an album folder), also when it already had one.
  bool CreateShare(QString fileName, QString& url);
  QString GetAuthenticateByBrowserUrl();

  // Sends a picture to "/album/title" (renamed by Dropbox when the name is taken).
  // keepGoing is polled with (bytes sent, bytes in all) and cancels when it says false;
  // the client's Timeout bounds connecting and every stall.
  TDropboxUpload Upload(const QString& albumName, const QString& fileTitle, const QByteArray& body,
                        const std::function<bool(qint64, qint64)>& keepGoing = {});
  // The Dropbox-API-Arg header value of that upload, in printable ASCII as HTTP headers
  // must be: other characters as JSON \u escapes.
  static QByteArray UploadArg(const QString& albumName, const QString& fileTitle);

private:
  bool CheckAccount();
  void ReadToken(const QString& response);

  IUserInterface* fUi;
  TDropboxEndpoints fEndpoints;
};
