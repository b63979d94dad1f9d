// The Dropbox client against the local Dropbox server: sign-in with the pasted code,
// the account check, shared links, and the upload request with its header, cancel and
// time-out.

#include "online/U_Dropbox.h"
#include "Common/U_HttpRequest.h"
#include "online/U_DropboxCode.h"
#include "support/LocalDropboxServer.h"
#include "support/ScriptedUserInterface.h"
#include "support/UrlCatcher.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>

namespace {

const QString kAccount = QStringLiteral("/2/users/get_current_account");
const QString kToken = QStringLiteral("/oauth2/token");
const QString kShare = QStringLiteral("/2/sharing/create_shared_link_with_settings");
const QString kUpload = QStringLiteral("/2/files/upload");

struct DropboxClient : ::testing::Test {
  TLocalDropboxServer server;
  TScriptedUserInterface ui;
  TDropboxBase dropbox{&ui, server.Endpoints()};

  void SetUp() override {
    ASSERT_TRUE(server.Running());
    dropbox.SetClientId(TLocalDropboxServer::AppKey);
    dropbox.SetClientSecret(TLocalDropboxServer::AppSecret);
  }
  void SignedIn() {
    server.AcceptToken("sl.stored");
    dropbox.SetAccessToken("sl.stored");
  }
  int TaskDialogs() const {
    int n = 0;
    for (const TShownDialog& shown : ui.Shown()) n += shown.kind == TShownDialog::TaskDialog;
    return n;
  }
};

TEST_F(DropboxClient, WorkingTokenSignsInWithOneRequestAndNoDialog) {
  SignedIn();
  EXPECT_TRUE(dropbox.Login(false));
  ASSERT_EQ(server.Requests().size(), 1);
  const TDropboxRequest check = server.Requests().first();
  EXPECT_EQ(check.Path, kAccount);
  EXPECT_EQ(check.Authorization, "Bearer sl.stored");
  EXPECT_EQ(check.ContentType, "application/json");
  EXPECT_EQ(check.Body, "null\r\n");
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_EQ(dropbox.AccessToken(), "sl.stored");
}

TEST_F(DropboxClient, DeadTokenAsksForACodeAndKeepsTheRefreshToken) {
  dropbox.SetAccessToken("sl.expired");
  dropbox.SetRefreshToken("stored-refresh");
  server.IssueCode("pasted-code");
  ui.QueueTaskResult(TaskIdOK, "  pasted-code \n");

  EXPECT_TRUE(dropbox.Login(false));
  EXPECT_EQ(dropbox.AccessToken(), server.LastIssuedToken());
  EXPECT_EQ(dropbox.RefreshToken(), "stored-refresh");
  EXPECT_GT(dropbox.TokenTime, 40000.0);

  QStringList paths;
  for (const TDropboxRequest& r : server.Requests()) paths << r.Path;
  EXPECT_EQ(paths, (QStringList{kAccount, kToken, kAccount}));
  // The code goes in the form, not behind a bearer header.
  EXPECT_TRUE(server.Requests(kToken).first().Authorization.isEmpty());

  ASSERT_EQ(ui.Count(), 1);
  const TTaskDialogSpec dialog = ui.Last().Task;
  EXPECT_EQ(dialog.Caption, "Dropbox");
  EXPECT_EQ(dialog.Title, "Please log into Dropbox in your browser:");
  EXPECT_EQ(dialog.Content, "Then copy the displayed code and paste it here:");
  EXPECT_TRUE(dialog.HasInput);
}

TEST_F(DropboxClient, PromptAlwaysShowsTheDialogAndEmptiesTheTokenFirst) {
  SignedIn();
  EXPECT_FALSE(dropbox.Login(true));  // cancelled
  EXPECT_EQ(TaskDialogs(), 1);
  EXPECT_TRUE(dropbox.AccessToken().isEmpty());
  EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(DropboxClient, EmptyCodeEndsQuietly) {
  ui.QueueTaskResult(TaskIdOK, "   ");
  EXPECT_FALSE(dropbox.Login(true));
  EXPECT_EQ(ui.Count(), 1);  // the prompt only
  EXPECT_TRUE(dropbox.AccessToken().isEmpty());
  EXPECT_TRUE(server.Requests().isEmpty());
}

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
  EXPECT_EQ(query.queryItemValue("state").size(), 16);
  const auto shown = ui.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Task.InputText, "half");  // what was typed survives
}

TEST_F(DropboxClient, PasteFillsTheCodeFromTheClipboard) {
  QGuiApplication::clipboard()->setText("  code-from-clipboard\n");
  ui.QueueTaskResult(TfrmDropboxCode::IdPaste, "typed");
  QString code;
  EXPECT_FALSE(TfrmDropboxCode(dropbox, ui).Execute(code));  // then cancelled
  const auto shown = ui.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Task.InputText, "code-from-clipboard");
}

TEST_F(DropboxClient, SignInWithoutSecretGoesThroughPkce) {
  dropbox.SetClientSecret({});
  // The user signs in on the page; Dropbox ties the code it shows to the page's challenge.
  TUrlCatcher browser("http");
  QByteArray page;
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
  ASSERT_EQ(fields.size(), 4);
  EXPECT_TRUE(fields[1].startsWith("code_verifier="));
  EXPECT_EQ(dropbox.AccessToken(), server.LastIssuedToken());
  EXPECT_TRUE(page.contains(server.LastPageCode().toUtf8()));
}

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
  EXPECT_TRUE(dropbox.CreateShare("Album", again));  // 409 with the link's metadata
  EXPECT_EQ(again, first);

  server.SetConflictMetadata(false);
  QString none = "untouched";
  EXPECT_FALSE(dropbox.CreateShare("Album", none));  // 409 without it
  EXPECT_EQ(none, "untouched");

  EXPECT_FALSE(dropbox.CreateShare("Missing", none));  // 409 path/not_found
  server.ForceAnswer(kShare, 401, R"({"error_summary": "expired_access_token/"})");
  EXPECT_FALSE(dropbox.CreateShare("Album", none));
  EXPECT_EQ(ui.Count(), 0);
}

TEST(DropboxUploadArg, PrintableAsciiWithEscapes) {
  EXPECT_EQ(TDropboxBase::UploadArg(QString::fromUtf8("Ålesund 2026"), QString::fromUtf8("Fjord \"blå\" \\ 🌊.jpg")),
            R"({"path": "/\u00c5lesund 2026/Fjord \"bl\u00e5\" \\ \ud83c\udf0a.jpg", "autorename": true})");
}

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

TEST_F(DropboxClient, UploadFailureCarriesTheAnswer) {
  dropbox.SetAccessToken("sl.revoked");
  const TDropboxUpload result = dropbox.Upload("A", "b.jpg", "x");
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.StatusCode, 401);
  EXPECT_TRUE(result.ErrorText.startsWith("HTTP/1.1 401 Unauthorized - {")) << result.ErrorText.toStdString();
  EXPECT_FALSE(result.Cancelled);
}

TEST_F(DropboxClient, SlowUploadCanBeCancelled) {
  SignedIn();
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
  EXPECT_EQ(server.Requests(kUpload).size(), 1);  // it had arrived
  EXPECT_TRUE(server.StoredFiles().isEmpty());
}

TEST_F(DropboxClient, SilentServerTimesTheUploadOut) {
  SignedIn();
  server.SetDelay(kUpload, std::chrono::seconds(30));
  dropbox.OAuth()->SetTimeout(std::chrono::milliseconds(800));
  const TDropboxUpload result = dropbox.Upload("A", "b.jpg", "x");
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.TimedOut);
  EXPECT_FALSE(result.Cancelled);
  EXPECT_EQ(result.ErrorText, "The server did not answer in time");
}

}  // namespace
