// The Dropbox client against the local Dropbox server: sign-in with the pasted code and
// offline access, keeping the token fresh, the account check, shared links, and the upload
// request with its header, cancel and time-out, and the upload session of a large picture.

#include "online/U_Dropbox.h"
#include "Common/U_HttpRequest.h"
#include "online/U_DropboxCode.h"
#include "support/LocalDropboxServer.h"
#include "support/ScriptedUserInterface.h"
#include "support/UrlCatcher.h"

#include "Common/U_AppSettings.h"
#include "Common/U_DateTime.h"
#include "platform/U_SettingsStore.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>

namespace {

const QString kAccount = QStringLiteral("/2/users/get_current_account");
const QString kToken = QStringLiteral("/oauth2/token");
const QString kShare = QStringLiteral("/2/sharing/create_shared_link_with_settings");
const QString kUpload = QStringLiteral("/2/files/upload");

// Each test gets its own local server, scripted user interface and client. The server is declared
// before dropbox, and members are built in declaration order, so server.Endpoints() already exists
// when the client is constructed.
struct DropboxClient : ::testing::Test {
  TLocalDropboxServer server;
  TScriptedUserInterface ui;
  TDropboxBase dropbox{&ui, server.Endpoints()};

  // Gives the client the server's app key and secret so that sign-in can go ahead; tests that need
  // no key or no secret clear them again. The assertion stops the test early if the server did not
  // start.
  void SetUp() override {
    ASSERT_TRUE(server.Running());
    dropbox.SetClientId(TLocalDropboxServer::AppKey);
    dropbox.SetClientSecret(TLocalDropboxServer::AppSecret);
  }
  // Makes the server accept a known token and hands the client that same token, so requests go out
  // as "Bearer sl.stored" without any sign-in exchange.
  void SignedIn() {
    server.AcceptToken("sl.stored");
    dropbox.SetAccessToken("sl.stored");
  }
  // Counts only the code-entry task dialogs among everything shown, leaving message boxes out;
  // each comparison adds one or zero.
  int TaskDialogs() const {
    int n = 0;
    for (const TShownDialog& shown : ui.Shown()) n += shown.kind == TShownDialog::TaskDialog;
    return n;
  }
};

// A token the server accepts: Login(false) checks it with the account call alone and shows
// nothing.
TEST_F(DropboxClient, WorkingTokenSignsInWithOneRequestAndNoDialog) {
  SignedIn();
  EXPECT_TRUE(dropbox.Login(false));
  ASSERT_EQ(server.Requests().size(), 1);
  const TDropboxRequest check = server.Requests().first();
  EXPECT_EQ(check.Path, kAccount);
  EXPECT_EQ(check.Authorization, "Bearer sl.stored");
  EXPECT_EQ(check.ContentType, "application/json");
  // The account call's body is JSON null followed by CRLF.
  EXPECT_EQ(check.Body, "null\r\n");
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_EQ(dropbox.AccessToken(), "sl.stored");
}

// The stored token is refused, so the account check fails and the code dialog opens. The pasted
// code is used with its spaces and newline trimmed, since the server only issued "pasted-code".
TEST_F(DropboxClient, DeadTokenAsksForACodeWhoseSignInLastsAndIsHandedOnAtOnce) {
  dropbox.SetAccessToken("sl.expired");
  server.IssueCode("pasted-code");
  ui.QueueTaskResult(TaskIdOK, "  pasted-code \n");
  int handedOn = 0;
  // Counts hand-offs of new tokens; one sign-in must produce exactly one.
  dropbox.OnTokensChanged = [&] { ++handedOn; };

  EXPECT_TRUE(dropbox.Login(false));
  EXPECT_EQ(dropbox.AccessToken(), server.LastIssuedToken());
  // Offline access: the refresh token and the lifetime come with the sign-in.
  EXPECT_EQ(dropbox.RefreshToken(), server.LastIssuedRefreshToken());
  EXPECT_FALSE(dropbox.RefreshToken().isEmpty());
  // 14400 seconds is a four-hour lifetime. TokenTime is in the day units of DateTimeToDays, and
  // the lower bound checks that the sign-in stamped it.
  EXPECT_EQ(dropbox.ExpiresIn(), 14400);
  EXPECT_GT(dropbox.TokenTime, 40000.0);
  EXPECT_FALSE(dropbox.TokenExpiresSoon());
  EXPECT_EQ(handedOn, 1);
  // The browser URL asks for offline access, which is what brings the refresh token.
  EXPECT_EQ(QUrlQuery(QUrl(dropbox.GetAuthenticateByBrowserUrl())).queryItemValue("token_access_type"), "offline");

  QStringList paths;
  for (const TDropboxRequest& r : server.Requests()) paths << r.Path;
  // A check with the dead token, then the code exchange, then a second check with the new token.
  EXPECT_EQ(paths, (QStringList{kAccount, kToken, kAccount}));
  // The code goes in the form, not behind a bearer header.
  EXPECT_TRUE(server.Requests(kToken).first().Authorization.isEmpty());

  ASSERT_EQ(ui.Count(), 1);
  const TTaskDialogSpec dialog = ui.Last().Task;
  // The footer tells the user why the dialog appeared: the kept sign-in stopped working.
  EXPECT_EQ(dialog.Footer, "Dropbox no longer accepts the sign-in Velkora kept. Please sign in again.");
  EXPECT_EQ(dialog.Caption, "Dropbox");
  EXPECT_EQ(dialog.Title, "Please log into Dropbox in your browser:");
  EXPECT_EQ(dialog.Content, "Then copy the displayed code and paste it here:");
  EXPECT_TRUE(dialog.HasInput);
}

// Login(true) prompts for a code whose sign-in brings no refresh token; the earlier refresh token
// must survive it.
TEST_F(DropboxClient, ASignInWithoutARefreshTokenKeepsTheOneFromBefore) {
  dropbox.SetRefreshToken("earlier-refresh");
  server.IssueCode("online-code", {}, false);
  ui.QueueTaskResult(TaskIdOK, "online-code");
  EXPECT_TRUE(dropbox.Login(true));
  EXPECT_EQ(dropbox.RefreshToken(), "earlier-refresh");
}

// With no client_id, the client warns and points to where a key is made and where it is entered.
// It neither prompts nor contacts the server.
TEST_F(DropboxClient, WithoutAnAppKeyTheSignInSaysHowToGetOneAndAsksNothing) {
  dropbox.SetClientId({});
  EXPECT_FALSE(dropbox.Login(false));
  ASSERT_EQ(ui.Count(), 1);  // no code dialog with an empty client_id behind it
  const TShownDialog shown = ui.Last();
  EXPECT_EQ(shown.kind, TShownDialog::Message);
  EXPECT_EQ(shown.Icon, TMsgIcon::Warning);
  // Each required part of the message is reported by name when it is missing.
  for (const char* part : {"no Dropbox app key", "https://www.dropbox.com/developers/apps", "Options > Accounts"})
    EXPECT_TRUE(shown.Text.contains(part)) << part;
  EXPECT_TRUE(server.Requests().isEmpty());
}

// The token is renewed with the refresh token before it runs out and when Dropbox refuses
// it; only when that fails does the caller hear of it.
TEST_F(DropboxClient, TheTokenIsRefreshedBeforeItEndsAndWhenRefused) {
  // Each case makes one upload, from a client whose token was issued ageHours ago and has a
  // four-hour lifetime.
  struct Case {
    const char* name;
    double ageHours;       // since the sign-in
    bool serverExpired;    // Dropbox says expired_access_token
    bool refreshRevoked;
    QStringList paths;     // the requests, in order
    bool success;
  };
  // In "about to end", 3.99 hours is 0.01 hours (36 seconds) short of the 14400-second lifetime,
  // close enough that the client refreshes before uploading; "fresh", at one hour, does not.
  const Case cases[] = {
      {"fresh", 1, false, false, {kUpload}, true},
      {"about to end", 3.99, false, false, {kToken, kUpload}, true},
      {"refused by Dropbox", 1, true, false, {kUpload, kToken, kUpload}, true},
      {"refresh refused", 1, true, true, {kUpload, kToken}, false},
  };
  // Each case gets its own server and client so that tokens and request logs do not carry over.
  // Only the scripted interface is shared, and it is cleared before each upload.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLocalDropboxServer fresh;
    TDropboxBase client(&ui, fresh.Endpoints());
    client.SetClientId(TLocalDropboxServer::AppKey);
    client.SetClientSecret(TLocalDropboxServer::AppSecret);
    fresh.IssueCode("code");
    client.OAuth()->SetAuthorizationViaHeader(false);
    // Fetches a token straight from the code, bypassing the dialog, so each case starts signed in
    // with a refresh token.
    ASSERT_TRUE(client.OAuth()->RequestToken("code"));
    const QString signedIn = client.AccessToken();
    // Back-dates the sign-in: for 3.99 hours, addSecs gets -14364, and the result is converted to
    // the day count that TokenTime holds.
    const QDateTime then = QDateTime::currentDateTime().addSecs(static_cast<qint64>(-c.ageHours * 3600));
    client.TokenTime = DateTimeToDays(then.date(), then.time());
    // Expiring makes the server refuse the current token; revoking makes the refresh grant fail as
    // well.
    if (c.serverExpired) fresh.ExpireTokens();
    if (c.refreshRevoked) fresh.RevokeRefreshTokens();
    int handedOn = 0;
    client.OnTokensChanged = [&] { ++handedOn; };
    ui.Clear();
    // Only the requests made by this upload are compared; the token request of the sign-in above
    // comes before them.
    const int before = static_cast<int>(fresh.Requests().size());

    const TDropboxUpload sent = client.Upload("A", "b.jpg", "JPEG");
    QStringList paths;
    for (const TDropboxRequest& r : fresh.Requests().mid(before)) paths << r.Path;
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(sent.Success, c.success);
    EXPECT_EQ(sent.NeedsSignIn, !c.success);
    // A new token, and one hand-off, are expected only when a token request happened and the
    // upload succeeded.
    const bool refreshed = c.success && c.paths.contains(kToken);
    EXPECT_EQ(handedOn, refreshed ? 1 : 0);
    EXPECT_EQ(client.AccessToken() != signedIn, refreshed);
    if (refreshed) {
      // After a refresh, the final upload goes out with the new token.
      EXPECT_EQ(fresh.Requests(kUpload).last().Authorization, "Bearer " + client.AccessToken().toUtf8());
      EXPECT_FALSE(client.TokenExpiresSoon());
    }
    if (!c.success) {
      // On failure the caller gets the server's error summary and NeedsSignIn, and the refresh
      // error keeps the reason invalid_grant.
      EXPECT_EQ(sent.ErrorSummary, "expired_access_token/");
      EXPECT_TRUE(client.LastRefreshError().contains("invalid_grant")) << client.LastRefreshError().toStdString();
    }
    EXPECT_EQ(ui.Count(), 0);  // the caller tells the user
  }
}

// An old TokenTime with a refresh token: Login refreshes first and checks the account with the new
// token, without asking for a code.
TEST_F(DropboxClient, AStoredSignInIsRefreshedBeforeTheAccountCheck) {
  // Loaded from the settings after a night: the access token ended long ago.
  dropbox.SetAccessToken("sl.old");
  dropbox.SetRefreshToken("stored-refresh");
  dropbox.SetExpiresIn(14400);
  dropbox.TokenTime = 45000.0;
  EXPECT_TRUE(dropbox.Login(false));
  QStringList paths;
  for (const TDropboxRequest& r : server.Requests()) paths << r.Path;
  EXPECT_EQ(paths, (QStringList{kToken, kAccount}));
  EXPECT_EQ(dropbox.AccessToken(), server.LastIssuedToken());
  EXPECT_EQ(ui.Count(), 0);
}

// Login(true) takes a new code. The exchange uses the authorization_code grant, and no refresh
// follows the account check, so the new token was not judged by the old TokenTime.
TEST_F(DropboxClient, ANewSignInIsNotTakenForTheEndedTokenOfBefore) {
  // The kept sign-in's time is from yesterday; the new token's lifetime starts when it comes.
  dropbox.SetRefreshToken("stored-refresh");
  dropbox.SetExpiresIn(14400);
  dropbox.TokenTime = 45000.0;
  server.IssueCode("new-code");
  ui.QueueTaskResult(TaskIdOK, "new-code");
  EXPECT_TRUE(dropbox.Login(true));
  QStringList paths;
  for (const TDropboxRequest& r : server.Requests()) paths << r.Path;
  EXPECT_EQ(paths, (QStringList{kToken, kAccount}));
  EXPECT_TRUE(server.Requests(kToken).first().FormFields.contains("grant_type=authorization_code"));
}

// With nothing queued, the scripted dialog counts as cancelled. The working token is still emptied
// before the prompt, and no request goes out.
TEST_F(DropboxClient, PromptAlwaysShowsTheDialogAndEmptiesTheTokenFirst) {
  SignedIn();
  EXPECT_FALSE(dropbox.Login(true));  // cancelled
  EXPECT_EQ(TaskDialogs(), 1);
  EXPECT_TRUE(dropbox.AccessToken().isEmpty());
  EXPECT_TRUE(server.Requests().isEmpty());
}

// A code of only spaces trims to nothing: there is no exchange and no error message after the
// prompt.
TEST_F(DropboxClient, EmptyCodeEndsQuietly) {
  ui.QueueTaskResult(TaskIdOK, "   ");
  EXPECT_FALSE(dropbox.Login(true));
  EXPECT_EQ(ui.Count(), 1);  // the prompt only
  EXPECT_TRUE(dropbox.AccessToken().isEmpty());
  EXPECT_TRUE(server.Requests().isEmpty());
}

// The server never issued this code, so the exchange gets 400. The message carries the status line
// and the JSON body with invalid_grant.
TEST_F(DropboxClient, RefusedCodeIsReported) {
  ui.QueueTaskResult(TaskIdOK, "wrong-code");
  EXPECT_FALSE(dropbox.Login(true));
  ASSERT_EQ(ui.Count(), 2);
  EXPECT_EQ(ui.Last().Caption, "Error");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Error);
  EXPECT_TRUE(ui.Last().Text.startsWith("Unable to authenticate: 400 HTTP/1.1 400 Bad Request - {"))
      << ui.Last().Text.toStdString();
  EXPECT_TRUE(ui.Last().Text.contains("invalid_grant"));
}

// Connect opens the authorize page in the browser and reopens the dialog, keeping the half-typed
// code. OK with the real code then signs in.
TEST_F(DropboxClient, ConnectOpensTheAuthorizationPageAndThePromptComesBack) {
  TUrlCatcher browser("http");
  server.IssueCode("code-after-browser");
  ui.QueueTaskResult(TfrmDropboxCode::IdConnect, "half");
  ui.QueueTaskResult(TaskIdOK, "code-after-browser");

  EXPECT_TRUE(dropbox.Login(true));
  ASSERT_EQ(browser.Urls.size(), 1);
  const QUrl page = browser.Urls.first();
  EXPECT_EQ(page.path(), "/oauth2/authorize");
  const QUrlQuery query(page);
  EXPECT_EQ(query.queryItemValue("client_id"), TLocalDropboxServer::AppKey);
  EXPECT_EQ(query.queryItemValue("response_type"), "code");
  // The state value sent along is 16 characters long.
  EXPECT_EQ(query.queryItemValue("state").size(), 16);
  const auto shown = ui.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Task.InputText, "half");  // what was typed survives
}

// Paste replaces the typed text with the trimmed clipboard text. With nothing more queued, the
// second dialog counts as cancelled, so Execute returns false.
TEST_F(DropboxClient, PasteFillsTheCodeFromTheClipboard) {
  QGuiApplication::clipboard()->setText("  code-from-clipboard\n");
  ui.QueueTaskResult(TfrmDropboxCode::IdPaste, "typed");
  QString code;
  EXPECT_FALSE(TfrmDropboxCode(dropbox, ui).Execute(code));  // then cancelled
  const auto shown = ui.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Task.InputText, "code-from-clipboard");
}

// Without a client secret, the authorize URL carries an S256 challenge and the token exchange
// sends a code_verifier, which the server ties to the code its page showed.
TEST_F(DropboxClient, SignInWithoutSecretGoesThroughPkce) {
  dropbox.SetClientSecret({});
  // The user signs in on the page; Dropbox ties the code it shows to the page's challenge.
  TUrlCatcher browser("http");
  QByteArray page;
  // Plays the user: fetches the authorize page, then queues the code that page showed for the
  // reopened dialog.
  browser.OnOpen = [&](const QUrl& url) {
    int status = 0;
    ASSERT_TRUE(HttpRequest(url.toEncoded(), page, status));
    ASSERT_EQ(status, 200);
    ui.QueueTaskResult(TaskIdOK, server.LastPageCode());
  };
  ui.QueueTaskResult(TfrmDropboxCode::IdConnect);

  EXPECT_TRUE(dropbox.Login(true));
  ASSERT_EQ(browser.Urls.size(), 1);
  EXPECT_EQ(QUrlQuery(browser.Urls.first()).queryItemValue("code_challenge_method"), "S256");
  const QStringList fields = server.Requests(kToken).first().FormFields;
  // Four form fields, with code_verifier second.
  ASSERT_EQ(fields.size(), 4);
  EXPECT_TRUE(fields[1].startsWith("code_verifier="));
  EXPECT_EQ(dropbox.AccessToken(), server.LastIssuedToken());
  EXPECT_TRUE(page.contains(server.LastPageCode().toUtf8()));
}

// "Holiday" and "/Work" both become a path with exactly one leading slash in the JSON body.
TEST_F(DropboxClient, ShareLinkForAnAlbumWithOrWithoutLeadingSlash) {
  SignedIn();
  server.AddFolder("/Holiday");
  server.AddFolder("/Work");
  struct Case {
    QString name;
    QByteArray body;
  };
  for (const Case& c : {Case{"Holiday", "{\"path\": \"/Holiday\"}\r\n"}, Case{"/Work", "{\"path\": \"/Work\"}\r\n"}}) {
    SCOPED_TRACE(c.name.toStdString());
    QString url;
    EXPECT_TRUE(dropbox.CreateShare(c.name, url));
    EXPECT_TRUE(url.startsWith("https://www.dropbox.com/scl/fo/")) << url.toStdString();
    const TDropboxRequest sent = server.Requests(kShare).last();
    EXPECT_EQ(sent.Body, c.body);
    EXPECT_EQ(sent.ContentType, "application/json");
    EXPECT_EQ(sent.Authorization, "Bearer sl.stored");
  }
}

TEST_F(DropboxClient, ExistingLinkComesFromTheConflictAnswer) {
  SignedIn();
  server.AddFolder("/Album");
  QString first;
  ASSERT_TRUE(dropbox.CreateShare("Album", first));

  QString again;
  // The second share of the same folder gets 409 carrying the link's metadata, and that existing
  // link is returned.
  EXPECT_TRUE(dropbox.CreateShare("Album", again));  // 409 with the link's metadata
  EXPECT_EQ(again, first);

  // 409 without it: the link is asked for by its path.
  server.SetConflictMetadata(false);
  QString listed;
  // "album" is sent as "/album" to list_shared_links with direct_only, and the link found there is
  // the one made first.
  EXPECT_TRUE(dropbox.CreateShare("album", listed));
  EXPECT_EQ(listed, first);
  const TDropboxRequest asked = server.Requests().last();
  EXPECT_EQ(asked.Path, "/2/sharing/list_shared_links");
  EXPECT_EQ(asked.Body, "{\"path\": \"/album\", \"direct_only\": true}\r\n");

  // On failure the out value stays as it was: a missing folder and a forced 401 both return false,
  // leave "untouched" in place and show no dialog.
  QString none = "untouched";
  EXPECT_FALSE(dropbox.CreateShare("Missing", none));  // 409 path/not_found
  server.ForceAnswer(kShare, 401, R"({"error_summary": "expired_access_token/"})");
  EXPECT_FALSE(dropbox.CreateShare("Album", none));
  EXPECT_EQ(none, "untouched");
  EXPECT_EQ(ui.Count(), 0);
}

// The README's way to the stand-in: the lines it prints, added to an existing settings
// file as they are, point the viewer at it, and it answers there.
TEST(DropboxStandIn, WhatItPrintsIsReadBackAsTheViewersSettings) {
  QProcess standin;
  // Starts the server program with a 60-second token lifetime. Its output is read until it has
  // printed DropboxAppKey, for at most 20 seconds, in waits of up to one second.
  standin.start(VELKORA_DROPBOX_STANDIN_EXE, {"--token-lifetime", "60"});
  QByteArray printed;
  const QDeadlineTimer deadline(20000);
  while (!printed.contains("DropboxAppKey") && !deadline.hasExpired() && standin.waitForReadyRead(1000))
    printed += standin.readAllStandardOutput();
  ASSERT_TRUE(printed.contains("DropboxAppKey")) << printed.toStdString() << standin.readAllStandardError().toStdString();

  // A settings file with a user entry is written first, then the printed lines are appended byte
  // for byte. Reading it back must yield both the old entry and the new Dropbox settings.
  QTemporaryDir home;
  const QString file = home.filePath("Velkora.conf");
  {
    TSettingsStore store(file);
    ASSERT_TRUE(store.WriteString(VelkoraKey, "UserId", "me@example.com"));
  }
  QFile conf(file);
  ASSERT_TRUE(conf.open(QIODevice::Append));
  conf.write(printed);
  conf.close();

  const TAppSettings settings = TAppSettings::Read(TSettingsStore(file));
  EXPECT_EQ(settings.UserId, "me@example.com");
  EXPECT_EQ(settings.DropboxAppKey, TLocalDropboxServer::AppKey);
  // All three Dropbox URLs point at the same local address.
  ASSERT_TRUE(settings.DropboxApiUrl.startsWith("http://127.0.0.1:")) << settings.DropboxApiUrl.toStdString();
  EXPECT_EQ(settings.DropboxWebUrl, settings.DropboxApiUrl);
  EXPECT_EQ(settings.DropboxContentUrl, settings.DropboxApiUrl);

  QByteArray page;
  int status = 0;
  // The authorize page at the printed web URL answers 200 with the expected page.
  ASSERT_TRUE(HttpRequest((settings.DropboxWebUrl + "/oauth2/authorize?response_type=code&client_id=" +
                           settings.DropboxAppKey).toUtf8(),
                          page, status));
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(page.contains("standin-1"));
  // Stops the process and waits for it before QProcess is destroyed.
  standin.kill();
  standin.waitForFinished();
}

TEST(DropboxUploadArg, PrintableAsciiWithEscapes) {
  EXPECT_EQ(TDropboxBase::UploadArg(QString::fromUtf8("Ålesund 2026"), QString::fromUtf8("Fjord \"blå\" \\ 🌊.jpg")),
            R"({"path": "/\u00c5lesund 2026/Fjord \"bl\u00e5\" \\ \ud83c\udf0a.jpg", "autorename": true})");
}

// The upload sends the bytes as octet-stream, with the path and autorename in the API argument,
// and reports the path it was stored under.
TEST_F(DropboxClient, UploadReachesTheAlbumUnderItsOwnName) {
  SignedIn();
  const QString album = QString::fromUtf8("Ålesund 2026");
  const QString title = QString::fromUtf8("Say \"cheese\".jpg");
  const TDropboxUpload first = dropbox.Upload(album, title, "JPEG bytes");
  ASSERT_TRUE(first.Success) << first.ErrorText.toStdString();
  EXPECT_EQ(first.StatusCode, 200);
  EXPECT_EQ(first.PathDisplay, "/" + album + "/" + title);

  const TDropboxRequest sent = server.Requests(kUpload).last();
  EXPECT_EQ(sent.ApiArgJson.value("path").toString(), "/" + album + "/" + title);
  EXPECT_TRUE(sent.ApiArgJson.value("autorename").toBool());
  EXPECT_EQ(sent.ContentType, "application/octet-stream");
  EXPECT_EQ(sent.Authorization, "Bearer sl.stored");
  EXPECT_EQ(sent.Body, "JPEG bytes");

  // The same name again: Dropbox renames, and says where the picture went.
  const TDropboxUpload second = dropbox.Upload(album, title, "JPEG bytes");
  EXPECT_EQ(second.PathDisplay, "/" + album + "/Say \"cheese\" (1).jpg");

  // The album now has a folder to share.
  QString url;
  EXPECT_TRUE(dropbox.CreateShare(album, url));
}

// A token the server does not accept: the result holds 401 and the status line with the body, and
// is not marked cancelled.
TEST_F(DropboxClient, UploadFailureCarriesTheAnswer) {
  dropbox.SetAccessToken("sl.revoked");
  const TDropboxUpload result = dropbox.Upload("A", "b.jpg", "x");
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.StatusCode, 401);
  EXPECT_TRUE(result.ErrorText.startsWith("HTTP/1.1 401 Unauthorized - {")) << result.ErrorText.toStdString();
  EXPECT_FALSE(result.Cancelled);
}

// A 429 answer: the wait comes from the Retry-After header, else from retry_after in the body,
// else -1. It is not treated as a sign-in problem.
TEST_F(DropboxClient, AnAnswerAskingToWaitSaysHowLong) {
  SignedIn();
  struct Case {
    const char* name;
    int retryAfter;     // header; -1: none
    QByteArray body;
    int expected;
  };
  const Case cases[] = {
      {"header", 7, R"({"error_summary": "too_many_requests/..", "error": {"reason": {".tag": "too_many_requests"}}})", 7},
      {"body only", -1, R"({"error_summary": "too_many_write_operations/..", "error": {"retry_after": 4}})", 4},
      {"neither", -1, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.ForceAnswer(kUpload, 429, c.body, 1, c.retryAfter);
    const TDropboxUpload sent = dropbox.Upload("A", "b.jpg", "x");
    EXPECT_FALSE(sent.Success);
    EXPECT_EQ(sent.StatusCode, 429);
    EXPECT_EQ(sent.RetryAfter, c.expected);
    EXPECT_FALSE(sent.NeedsSignIn);
  }
}

// Dropbox takes at most 150 MiB in one request; a larger picture goes up in pieces of one
// upload session and arrives whole.
TEST_F(DropboxClient, ALargePictureGoesUpInAnUploadSession) {
  SignedIn();
  // 160,000,000 bytes is above 150 MiB (157,286,400 bytes), so the single-request upload is not
  // used.
  QByteArray picture(160 * 1000 * 1000, Qt::Uninitialized);
  // A byte every 4096 and a final 'E' vary the content, so a piece sent out of order or twice
  // would change the stored hash.
  for (qsizetype i = 0; i < picture.size(); i += 4096) picture[i] = static_cast<char>(i / 4096);
  picture[picture.size() - 1] = 'E';
  qint64 lastDone = 0, lastTotal = 0;
  bool monotonic = true;
  // The progress callback checks that the done count never falls and ends at the full size;
  // returning true lets the upload go on.
  const TDropboxUpload sent = dropbox.Upload("Big", "panorama.jpg", picture, [&](qint64 done, qint64 total) {
    monotonic = monotonic && done >= lastDone;
    lastDone = done;
    lastTotal = total;
    return true;
  });
  ASSERT_TRUE(sent.Success) << sent.ErrorText.toStdString();
  EXPECT_EQ(sent.PathDisplay, "/Big/panorama.jpg");

  const TDropboxStoredFile stored = server.StoredFile("/Big/panorama.jpg");
  EXPECT_EQ(stored.Size, picture.size());
  EXPECT_EQ(stored.Sha256, QCryptographicHash::hash(picture, QCryptographicHash::Sha256));
  EXPECT_TRUE(server.Requests(kUpload).isEmpty());

  const auto starts = server.Requests("/2/files/upload_session/start");
  const auto appends = server.Requests("/2/files/upload_session/append_v2");
  const auto finishes = server.Requests("/2/files/upload_session/finish");
  ASSERT_EQ(starts.size(), 1);
  ASSERT_EQ(finishes.size(), 1);
  // The start and each append carry one full chunk, and finish carries the remainder, so there are
  // size / chunk - 1 appends after the start.
  EXPECT_EQ(appends.size(), picture.size() / TDropboxBase::SessionChunkSize - 1);
  for (const auto& piece : starts + appends) EXPECT_EQ(piece.BodySize, TDropboxBase::SessionChunkSize);
  EXPECT_EQ(finishes.first().BodySize, picture.size() % TDropboxBase::SessionChunkSize);
  // The commit in the finish call carries the target path and autorename, as a single upload
  // would.
  const QJsonObject commit = finishes.first().ApiArgJson.value("commit").toObject();
  EXPECT_EQ(commit.value("path").toString(), "/Big/panorama.jpg");
  EXPECT_TRUE(commit.value("autorename").toBool());
  EXPECT_EQ(finishes.first().Authorization, "Bearer sl.stored");
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(lastTotal, picture.size());
  EXPECT_EQ(lastDone, picture.size());
}

TEST_F(DropboxClient, SlowUploadCanBeCancelled) {
  SignedIn();
  // The server holds its answer for 30 seconds. The callback returns false on its third poll after
  // all bytes are sent, which ends the upload as cancelled, with no status and no dialog.
  server.SetDelay(kUpload, std::chrono::seconds(30));
  // Cancelled while the server sits on the whole picture without answering.
  int pollsAfterSending = 0;
  const TDropboxUpload result = dropbox.Upload("A", "b.jpg", QByteArray(64 * 1024, 'j'), [&](qint64 sent, qint64 total) {
    if (total > 0 && sent == total) ++pollsAfterSending;
    return pollsAfterSending < 3;
  });
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.Cancelled);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.StatusCode, 0);
  EXPECT_EQ(ui.Count(), 0);
  // The request reached the server, but nothing was stored.
  EXPECT_EQ(server.Requests(kUpload).size(), 1);  // it had arrived
  EXPECT_TRUE(server.StoredFiles().isEmpty());
}

TEST_F(DropboxClient, SilentServerTimesTheUploadOut) {
  SignedIn();
  server.SetDelay(kUpload, std::chrono::seconds(30));
  // An 800 ms timeout against a 30-second delay: the result is timed out rather than cancelled,
  // with its own message.
  dropbox.OAuth()->SetTimeout(std::chrono::milliseconds(800));
  const TDropboxUpload result = dropbox.Upload("A", "b.jpg", "x");
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.TimedOut);
  EXPECT_FALSE(result.Cancelled);
  EXPECT_EQ(result.ErrorText, "The server did not answer in time");
}

}  // namespace
