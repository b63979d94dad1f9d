// The OAuth 2 client against the local Dropbox server: its POST rules, the token
// requests with and without an app secret, the authorization address, the proxy lookup,
// and one exchange over TLS.

#include "Common/U_HttpRequest.h"
#include "online/U_IEProxy.h"
#include "online/U_OAuth.h"
#include "online/U_Pkce.h"
#include "support/LocalDropboxServer.h"
#include "support/LocalRatingServer.h"
#include "support/ScriptedUserInterface.h"
#include "support/SelfSignedCertificate.h"
#include "support/TestFiles.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("/2/users/get_current_account");

struct OAuthClient : ::testing::Test {
  TLocalDropboxServer server;
  TScriptedUserInterface ui;
  TOAuth oauth{&ui};

  void SetUp() override {
    ASSERT_TRUE(server.Running());
    oauth.SetClientId(TLocalDropboxServer::AppKey);
    oauth.SetClientSecret(TLocalDropboxServer::AppSecret);
    oauth.SetUrlAuth(server.BaseUrl() + "/oauth2/authorize");
    oauth.SetUrlToken(server.BaseUrl() + "/oauth2/token");
    oauth.SetAuthorizationViaHeader(true);
    oauth.SetAccessToken("sl.good");
    server.AcceptToken("sl.good");
  }
};

TEST_F(OAuthClient, JsonContentTypeAppliesToOnePostOnly) {
  oauth.SetMimeType("application/json");
  EXPECT_FALSE(oauth.HttpPost(server.BaseUrl() + kAccount, {"null"}).isEmpty());
  EXPECT_TRUE(oauth.MimeType().isEmpty());
  oauth.HttpPost(server.BaseUrl() + kAccount, {"null"});

  const auto requests = server.Requests(kAccount);
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0].ContentType, "application/json");
  EXPECT_EQ(requests[0].Body, "null\r\n");
  EXPECT_EQ(requests[0].Authorization, "Bearer sl.good");
  EXPECT_EQ(requests[1].ContentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(oauth.ResultCode(), 400);  // the API wants JSON
}

TEST_F(OAuthClient, PostResultDependsOnStatusAndAcceptedStatuses) {
  struct Case {
    int status;
    QString accept;
    QByteArray body;
    QString result;
    QString message;  // expected message box text, empty: none
  };
  const QByteArray conflict = R"({"error": {".tag": "x"}})";
  const Case cases[] = {
      {409, "409", conflict, QString::fromUtf8(conflict), {}},
      {401, "409", "unauthorized", {}, {}},
      {500, "", "boom", {}, {}},
      {200, "", "fine", "fine", {}},
      {201, "", "made", "made", {}},
      {204, "", "", {}, "Error on POST: 204 HTTP/1.1 204 No Content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server.ForceAnswer(kAccount, c.status, c.body);
    ui.Clear();
    EXPECT_EQ(oauth.HttpPost(server.BaseUrl() + kAccount, {"null"}, c.accept), c.result);
    EXPECT_EQ(oauth.ResultCode(), c.status);
    if (c.message.isEmpty()) {
      EXPECT_EQ(ui.Count(), 0);
    } else {
      ASSERT_EQ(ui.Count(), 1);
      EXPECT_EQ(ui.Last().Text, c.message);
      EXPECT_EQ(ui.Last().Caption, "Error");
      EXPECT_EQ(ui.Last().Icon, TMsgIcon::Error);
    }
  }
  // An error status's text carries the body after the status line.
  server.ForceAnswer(kAccount, 401, "unauthorized");
  oauth.HttpPost(server.BaseUrl() + kAccount, {"null"});
  EXPECT_EQ(oauth.ResultText(), "HTTP/1.1 401 Unauthorized - unauthorized");
}

TEST_F(OAuthClient, TokenParameterGoesIntoTheAddressWithoutHeaderAuthorization) {
  oauth.SetAuthorizationViaHeader(false);
  server.ForceAnswer(kAccount, 200, "ok");
  oauth.HttpPost(server.BaseUrl() + kAccount, {"a=1 & 2"});
  const auto sent = server.Requests(kAccount).last();
  EXPECT_TRUE(sent.Authorization.isEmpty());
  EXPECT_EQ(sent.FormFields, QStringList{"a=1 & 2"});  // encoded on the way, decoded here
}

TEST_F(OAuthClient, CodeExchangeSendsFourFieldsAndReadsTheTokens) {
  oauth.SetAccessToken({});
  server.IssueCode("the-code");
  ASSERT_TRUE(oauth.RequestToken("the-code"));
  EXPECT_EQ(server.Requests("/oauth2/token").last().FormFields,
            (QStringList{QStringLiteral("client_id=") + TLocalDropboxServer::AppKey,
                         QStringLiteral("client_secret=") + TLocalDropboxServer::AppSecret, "code=the-code",
                         "grant_type=authorization_code"}));
  EXPECT_EQ(oauth.AccessToken(), server.LastIssuedToken());
  EXPECT_EQ(oauth.ExpiresIn(), "14400");  // a JSON number, kept as text

  // A code used up: the endpoint refuses, the client says false without a message.
  EXPECT_FALSE(oauth.RequestToken("the-code"));
  EXPECT_EQ(oauth.ResultCode(), 400);
  EXPECT_EQ(ui.Count(), 0);
}

TEST_F(OAuthClient, WithoutSecretTheSignInUsesPkce) {
  oauth.SetClientSecret({});
  const QUrlQuery query(QUrl(oauth.GetAuthenticateByBrowserUrl()));
  const QString verifier = oauth.CodeVerifier();
  EXPECT_EQ(query.queryItemValue("code_challenge"), PkceChallenge(verifier));
  EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");

  server.IssueCode("pkce-code", query.queryItemValue("code_challenge"));
  ASSERT_TRUE(oauth.RequestToken("pkce-code"));
  EXPECT_EQ(server.Requests("/oauth2/token").last().FormFields,
            (QStringList{QStringLiteral("client_id=") + TLocalDropboxServer::AppKey, "code_verifier=" + verifier,
                         "code=pkce-code", "grant_type=authorization_code"}));

  // The code alone, with a verifier that does not match, gets nothing.
  oauth.GetAuthenticateByBrowserUrl();
  server.IssueCode("stolen-code", query.queryItemValue("code_challenge"));
  EXPECT_FALSE(oauth.RequestToken("stolen-code"));
}

TEST(Pkce, ChallengeOfTheRfcExampleAndFreshVerifiers) {
  EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const QString a = NewPkceVerifier(), b = NewPkceVerifier();
  EXPECT_NE(a, b);
  EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9._~-]{43,128}$").match(a).hasMatch()) << a.toStdString();
}

TEST_F(OAuthClient, BrowserAddressHasThreeParametersAndANewStateEachTime) {
  const QString first = oauth.GetAuthenticateByBrowserUrl();
  const QString state1 = oauth.State();
  const QString second = oauth.GetAuthenticateByBrowserUrl();
  const QString state2 = oauth.State();
  EXPECT_NE(state1, state2);
  for (const QString& state : {state1, state2})
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{16}$").match(state).hasMatch()) << state.toStdString();
  EXPECT_EQ(second, server.BaseUrl() + "/oauth2/authorize?response_type=code&client_id=" +
                        TLocalDropboxServer::AppKey + "&state=" + state2);
}

TEST_F(OAuthClient, RefreshLogsTheReplyWithoutItsToken) {
  const TCapturedLog log;
  oauth.SetRefreshToken("stored-refresh");
  ASSERT_TRUE(oauth.DoRefreshToken());
  ASSERT_EQ(log.Count("RefreshToken DataString: "), 1);
  EXPECT_EQ(log.Count("(hidden)"), 1);
  EXPECT_EQ(log.Count(oauth.AccessToken()), 0);
}

TEST_F(OAuthClient, RefreshWithoutRefreshTokenSendsNothing) {
  EXPECT_FALSE(oauth.DoRefreshToken());
  EXPECT_TRUE(server.Requests().isEmpty());

  oauth.SetRefreshToken("stored-refresh");
  ASSERT_TRUE(oauth.DoRefreshToken());
  EXPECT_EQ(oauth.AccessToken(), server.LastIssuedToken());
  EXPECT_EQ(oauth.RefreshToken(), "stored-refresh");
}

TEST_F(OAuthClient, NoAnswerAtAllIsReportedByTheTokenRequest) {
  TClosedLocalPort closed;
  oauth.SetUrlToken(QStringLiteral("http://127.0.0.1:%1/oauth2/token").arg(closed.Port()));
  EXPECT_FALSE(oauth.RequestToken("code"));
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_TRUE(ui.Last().Text.startsWith("Error getting security token: ")) << ui.Last().Text.toStdString();
  // The authorized requests leave such a failure to their caller.
  oauth.SetAccessToken("x");
  EXPECT_THROW(oauth.HttpPost(QStringLiteral("http://127.0.0.1:%1/").arg(closed.Port()), {}), EHttpError);
}

TEST(OAuthOverTls, TrustsTheGivenCertificateAndNothingElse) {
  const TSelfSignedCertificate certificate;
  ASSERT_TRUE(certificate.Valid());
  TLocalDropboxServer server(&certificate);
  ASSERT_TRUE(server.Running());
  ASSERT_TRUE(server.BaseUrl().startsWith("https://"));
  TScriptedUserInterface ui;
  TOAuth oauth(&ui);
  oauth.SetClientId(TLocalDropboxServer::AppKey);
  oauth.SetClientSecret(TLocalDropboxServer::AppSecret);
  oauth.SetUrlToken(server.BaseUrl() + "/oauth2/token");
  server.IssueCode("tls-code");

  EXPECT_FALSE(oauth.RequestToken("tls-code"));  // an unknown issuer is refused
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_TRUE(ui.Last().Text.startsWith("Error getting security token: "));
  EXPECT_TRUE(server.Requests().isEmpty());

  oauth.SetCaFile(certificate.CertificateFile());
  EXPECT_TRUE(oauth.RequestToken("tls-code"));
  EXPECT_EQ(oauth.AccessToken(), server.LastIssuedToken());
}

TEST(ProxyLookup, ListText) {
  struct Case {
    const char* list;
    const char* url;
    bool found;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"proxy:8080", "http://example.org/", true, "proxy", 8080},
      {"Proxy:8080", "https://example.org/", true, "proxy", 8080},
      {"http=a:80;https=b:443", "https://example.org/", true, "b", 443},
      {"http=a:80;https=b:443", "HTTP://example.org/", true, "a", 80},
      {"http=a:80;https=b:443", "ftp://example.org/", false, "", 0},
      {"https=b:443 http=a:80", "https://example.org/", true, "b", 443},
      {"https=b", "https://example.org/", true, "", 0},  // named, but without an address
      {"proxy:port", "http://example.org/", true, "proxy", 0},
      {"proxy", "http://example.org/", false, "", 0},
      {"", "http://example.org/", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.url);
    QString host = "stale";
    int port = -1;
    EXPECT_EQ(GetProxyForUrl(c.url, c.list, host, port), c.found);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

TEST(ProxyLookup, EnvironmentBecomesTheListText) {
  const ScopedEnv http("http_proxy", "http://user:secret@p1.example:3128/");
  const ScopedEnv https("https_proxy", "p2.example:8443");
  const ScopedEnv upperHttps("HTTPS_PROXY", {});
  const ScopedEnv noProxy("no_proxy", "localhost, .internal.example");
  const ScopedEnv upperNoProxy("NO_PROXY", {});
  EXPECT_EQ(SystemProxyList("https://api.dropboxapi.com/2/x"), "http=p1.example:3128;https=p2.example:8443");
  EXPECT_EQ(SystemProxyList("https://files.internal.example/"), "");
  EXPECT_EQ(SystemProxyList("http://localhost:8080/"), "");
  QString host;
  int port = 0;
  EXPECT_TRUE(GetProxyForUrl("https://api.dropboxapi.com/", host, port));
  EXPECT_EQ(host, "p2.example");
  EXPECT_EQ(port, 8443);
}

TEST(ProxyLookup, RequestsGoThroughTheProxyUnlessBypassed) {
  TLocalDropboxServer server;
  ASSERT_TRUE(server.Running());
  TClosedLocalPort deadProxy;
  const QByteArray proxy = QStringLiteral("http://127.0.0.1:%1").arg(deadProxy.Port()).toUtf8();
  TOAuth oauth;
  oauth.SetClientId(TLocalDropboxServer::AppKey);
  oauth.SetClientSecret(TLocalDropboxServer::AppSecret);
  oauth.SetUrlToken(server.BaseUrl() + "/oauth2/token");
  const ScopedEnv httpProxy("http_proxy", proxy);
  {
    const ScopedEnv noProxy("no_proxy", {});
    const ScopedEnv upperNoProxy("NO_PROXY", {});
    EXPECT_FALSE(oauth.RequestToken("c"));  // the proxy refuses the connection
    EXPECT_TRUE(server.Requests().isEmpty());
  }
  const ScopedEnv noProxy("no_proxy", "127.0.0.1");
  server.IssueCode("c");
  EXPECT_TRUE(oauth.RequestToken("c"));
}

}  // namespace
