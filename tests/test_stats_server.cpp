// The reference server's statistics script: the signature it checks, what it answers and
// what it keeps, and the viewer's events reaching it end to end.

#include "online/U_StatsTracking.h"

#include "Common/U_AppSettings.h"
#include "Common/U_HttpRequest.h"
#include "U_RatingServer.h"
#include "app/F_Main.h"
#include "support/TestWindow.h"
#include "platform/U_SettingsStore.h"
#include "support/ImageFiles.h"
#include "support/LocalRatingServer.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Lowercase hex MD5 of the UTF-8 text, the form the signature takes in the query.
QString Md5(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

TEST(StatsAtReferenceServerDefaults, TheServerSharesTheViewersDefaultSalt) {
  // The viewer keeps its salt as a QString and the server as a std::string, so the two are
  // compared as std::string.
  EXPECT_EQ(DefaultStatsSalt().toStdString(), DefaultEventSalt());
}

// The reference server: what it answers and what it keeps, in either store.
class StatsAtReferenceServer : public ::testing::TestWithParam<TDatabaseKind> {
protected:
  // One server per store kind, started at construction; SetUp stops the test if it is not running.
  TLocalRatingServer server{GetParam()};

  void SetUp() override {
    // Clears any stopped state left by an earlier test, and fixes the category and language so the
    // expected rows are known.
    ResetStatsSending();
    SetStatsCategory(QStringLiteral("Velkora-Tessix"));
    SetStatsLanguage(QStringLiteral("en"));
    ASSERT_TRUE(server.Running()) << server.Error().toStdString();
    SetStatsServer(server.BaseUrl(), DefaultStatsSalt());
  }

  void TearDown() override {
    // Waits for events still being sent, so none lands after the settings below are reset.
    ASSERT_TRUE(WaitForStatsSenders(10000));
    SetStatsServer({}, DefaultStatsSalt());
    SetStatsLanguage(LanguageOfLocale(QLocale()));
    ResetStatsSending();
  }

  static bool Send(const QString& action, const QString& label = {}) {
    const TStatsHttpClient client;
    // Always sends value 0, which is why every row's value column reads "0".
    return SendEvent(&client, StatsCategory(), action, label, 0);
  }

  QList<QStringList> Rows() const {
    // Ordered by id, so rows come back in the order they were stored.
    return QueryRows(server.DatabaseLocation(),
                     "SELECT category, action, label, value, language FROM usage_events ORDER BY id");
  }

  QByteArray Get(const QByteArray& query, int* status = nullptr) const {
    QByteArray body;
    int code = 0;
    // A raw request with the query exactly as given, neither signed nor encoded, so tests can send
    // bad signatures and malformed fields.
    HttpCallAnswer(server.BaseUrl().toUtf8() + "/generateEvent.php?" + query, body, code);
    if (status) *status = code;
    return body;
  }
  static void HttpCallAnswer(const QByteArray& url, QByteArray& body, int& code) {
    THttpCall call;
    call.Url = url;
    const THttpReply reply = HttpCall(call);
    body = reply.Body;
    code = reply.StatusCode;
  }
  static QByteArray Signed(const QString& query, const QString& salt = DefaultStatsSalt()) {
    // The signature is the MD5 of the query text followed by the salt. Any change to the text
    // after signing, or another salt, gives a different sig.
    return query.toUtf8() + "&sig=" + Md5(query + salt).toLatin1();
  }
};

TEST_P(StatsAtReferenceServer, EventsTravelFromTheViewerToARowEachWithTheirTextsIntact) {
  EXPECT_TRUE(Send("Clean-button"));
  EXPECT_TRUE(Send("UploadResult", "Success+Errors"));
  SetStatsLanguage({});
  // Plus, ampersand, percent, hash and non-ASCII text all reach the row unchanged. The empty
  // language set above is stored as an empty column.
  EXPECT_TRUE(Send("ShareOn", QString::fromUtf8("Zürich & 100% = a#b")));
  EXPECT_FALSE(StatsStopped());
  EXPECT_EQ(Rows(), (QList<QStringList>{{"Velkora-Tessix", "Clean-button", "", "0", "en"},
                                         {"Velkora-Tessix", "UploadResult", "Success+Errors", "0", "en"},
                                         {"Velkora-Tessix", "ShareOn", QString::fromUtf8("Zürich & 100% = a#b"), "0", ""}}));
}

TEST_P(StatsAtReferenceServer, AWrongOrMissingSignatureIsKoAndStoresNothing) {
  const QString query = QStringLiteral("cat=C&act=A&lbl=L&val=0&lng=en");
  EXPECT_EQ(Get(Signed(query)), "OK");  // the well-signed one, for contrast
  const QByteArray bad[] = {
      Signed(query, "another salt"),
      Signed("cat=C&act=A&lbl=X&val=0&lng=en").replace("lbl=X", "lbl=L"),  // tampered after signing
      query.toUtf8(),
      query.toUtf8() + "&sig=",
  };
  for (const QByteArray& q : bad) {
    int status = 0;
    EXPECT_EQ(Get(q, &status), "KO") << q.toStdString();
    // A bad or missing signature still gets status 200; only the "KO" body marks the refusal.
    EXPECT_EQ(status, 200);
  }
  EXPECT_EQ(Rows().size(), 1);

  // A viewer with another salt stops at its first event.
  SetStatsServer(server.BaseUrl(), "not the server's salt");
  EXPECT_FALSE(Send("Clean-button"));
  EXPECT_TRUE(StatsStopped());
  // A KO answer stops the viewer instead of counting as a failure.
  EXPECT_EQ(StatsFailures(), 0);
  EXPECT_EQ(Rows().size(), 1);
}

TEST_P(StatsAtReferenceServer, MalformedSignedEventsAreRefused) {
  // These are signed correctly yet refused: a non-numeric value, fields out of their expected
  // order, an empty category, a language that is not letters, and a value too large for the server
  // to take.
  const QString bad[] = {
      "cat=C&act=A&lbl=L&val=x",        "act=A&cat=C&lbl=L&val=0",
      "cat=&act=A&lbl=L&val=0",         "cat=C&act=A&lbl=L&val=0&lng=e1",
      "cat=C&act=A&lbl=L&val=99999999999",
  };
  for (const QString& q : bad) {
    int status = 0;
    EXPECT_TRUE(Get(Signed(q), &status).startsWith("error: ")) << q.toStdString();
    EXPECT_EQ(status, 400) << q.toStdString();
  }
  EXPECT_TRUE(Rows().isEmpty());
}

TEST_P(StatsAtReferenceServer, SwitchedOffTheServerAnswersStopAndTheViewerGoesQuiet) {
  server.Server().SetStats(false, DefaultStatsSalt().toStdString());
  // While switched off, the server answers STOP even to a request whose signature is the bare "0".
  EXPECT_EQ(Get("cat=C&act=A&lbl=&val=0&sig=0"), "STOP");
  EXPECT_FALSE(Send("LaunchVerb", "edit"));
  EXPECT_TRUE(StatsStopped());
  server.Server().SetStats(true, DefaultStatsSalt().toStdString());
  // Turning the server back on does not restart a viewer that has stopped.
  EXPECT_FALSE(Send("LaunchVerb", "edit"));  // stopped for the rest of the run
  EXPECT_TRUE(Rows().isEmpty());
}

TEST_P(StatsAtReferenceServer, TheWindowReportsItsLaunchVerbAtItsFirstActivation) {
  QTemporaryDir config, pictures;
  WriteFile(pictures, "a.jpg", EncodeJpeg(GradientPattern(64, 48)));
  TSettingsStore store(config.filePath("Velkora.conf"));
  store.WriteString(QString::fromLatin1(VelkoraKey), "StatsServiceUrl", server.BaseUrl());
  TScriptedUserInterface ui;
  {
    // The verb is given with spaces around it, and the stored label is the bare "edit".
    TTestWindow window(store, {pictures.path(), "/VERB= edit "}, ui);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Rows().isEmpty(); }, 10000));
  }
  EXPECT_EQ(Rows(), (QList<QStringList>{{"Velkora-Tessix", "LaunchVerb", "edit", "0", "en"}}));

  // Without the switch nothing is reported.
  {
    TTestWindow window(store, {pictures.path()}, ui);
    window.show();
    window.activateWindow();
    // Nothing to wait for here, so the test gives the window a fixed half second and then drains
    // the senders before counting rows.
    QTest::qWait(500);
  }
  ASSERT_TRUE(WaitForStatsSenders(10000));
  EXPECT_EQ(Rows().size(), 1);
}

// Every StatsAtReferenceServer test runs once against SQLite and once against Postgres.
INSTANTIATE_TEST_SUITE_P(Stores, StatsAtReferenceServer,
                         ::testing::Values(TDatabaseKind::Sqlite, TDatabaseKind::Postgres),
                         TDatabaseKindTestName());

TEST(StatsServerCommandLine, StatsSwitchAndSalt) {
  // Statistics are on with the default salt unless switched off. An unknown switch value, an empty
  // salt or a salt switch with no value is an error, and for errors only the result is checked.
  const struct {
    std::vector<std::string> Args;
    TArgsResult Result;
    bool Collect;
    std::string Salt;
  } cases[] = {
      {{}, TArgsResult::Run, true, DefaultEventSalt()},
      {{"--stats", "off"}, TArgsResult::Run, false, DefaultEventSalt()},
      {{"--stats=on", "--stats-salt=pepper"}, TArgsResult::Run, true, "pepper"},
      {{"--stats", "maybe"}, TArgsResult::Error, true, DefaultEventSalt()},
      {{"--stats-salt="}, TArgsResult::Error, true, DefaultEventSalt()},
      {{"--stats-salt"}, TArgsResult::Error, true, DefaultEventSalt()},
  };
  for (const auto& c : cases) {
    TRatingServerOptions options;
    std::string error;
    EXPECT_EQ(ParseRatingServerArgs(c.Args, options, error), c.Result) << error;
    if (c.Result != TArgsResult::Run) continue;
    EXPECT_EQ(options.StatsCollection, c.Collect);
    EXPECT_EQ(options.StatsSalt, c.Salt);
  }
}

}  // namespace
