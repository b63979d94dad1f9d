// Usage statistics: the signed requests the viewer sends, how it reads the answers and
// when it gives up, against a scripted statistics script on 127.0.0.1.

#include "online/U_StatsTracking.h"

#include "Common/U_AppSettings.h"
#include "Common/U_HttpRequest.h"
#include "support/LocalRatingServer.h"

#include <QCryptographicHash>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// A statistics script that records each request target and answers from a script
// (default "OK"), optionally after a pause.
class TScriptedStatsServer {
public:
  struct TAnswer {
    int Status = 200;
    std::string Body = "OK";
    int DelayMs = 0;
  };

  TScriptedStatsServer() {
    KeepTrafficLocal();
    // The handler pattern is a regular expression with the dot escaped, so only the literal
    // /generateEvent.php path is scripted; any other path gets no handler here.
    fHttp.Get(R"(/generateEvent\.php)", [this](const httplib::Request& q, httplib::Response& r) {
      TAnswer answer;
      {
        // The target is recorded and the next answer taken under the lock, and the lock is
        // released before any pause, so a slow answer never blocks Then or Targets on the test's
        // thread.
        const std::lock_guard guard(fLock);
        // q.target is the raw request target with its query still percent-encoded, so the tests
        // see the exact bytes the sender put on the wire.
        fTargets << QByteArray::fromStdString(q.target);
        // With the script used up, the default answer stands: status 200, body "OK", no pause.
        if (!fScript.empty()) {
          answer = fScript.front();
          fScript.pop_front();
        }
      }
      if (answer.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.DelayMs));
      r.status = answer.Status;
      r.set_content(answer.Body, "text/plain");
    });
    // Binding before listening gives a free port on loopback that is known before the server
    // thread starts, so BaseUrl is valid right after construction.
    fPort = fHttp.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks the thread until stop is called in the destructor.
    fThread = std::thread([this] { fHttp.listen_after_bind(); });
    while (!fHttp.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~TScriptedStatsServer() {
    // stop must come before join; otherwise listen_after_bind never returns and the join waits
    // forever.
    fHttp.stop();
    fThread.join();
  }

  // There is no trailing slash; one test appends "/" and the others do not, so the sender is run
  // with both forms of the base.
  QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(fPort); }
  // Answers are used first in, first out, one per request, in the order the requests arrive.
  void Then(TAnswer answer) {
    const std::lock_guard guard(fLock);
    fScript.push_back(std::move(answer));
  }
  // Returns a copy made under the lock, so the caller can index it while the server thread keeps
  // appending.
  QList<QByteArray> Targets() const {
    const std::lock_guard guard(fLock);
    return fTargets;
  }
  // The decoded query of request i, without its signature, and the signature.
  std::pair<QString, QString> Signed(int i) const {
    const QByteArray target = Targets().value(i);
    // Everything after the first '?' is kept, e.g. "/generateEvent.php?cat=C&sig=ab" gives
    // "cat=C&sig=ab".
    const QByteArray raw = target.mid(target.indexOf('?') + 1);
    // The last "&sig=" is the one the sender appended, so any earlier match inside the query is
    // not taken for it.
    const qsizetype sig = raw.lastIndexOf("&sig=");
    // 5 is the length of "&sig="; for "cat=C&lbl=&val=0&sig=abc" this yields ("cat=C&lbl=&val=0",
    // "abc"). QUrl::fromPercentEncoding turns %XX back into bytes and leaves "+" alone, which the
    // "Success+Errors" check relies on.
    return {QUrl::fromPercentEncoding(raw.left(sig)), QString::fromLatin1(raw.mid(sig + 5))};
  }

private:
  httplib::Server fHttp;
  std::thread fThread;
  // Stays -1 until bind_to_any_port has picked the port.
  int fPort = -1;
  // mutable so that the const Targets and Signed can still lock it.
  mutable std::mutex fLock;
  std::deque<TAnswer> fScript;
  QList<QByteArray> fTargets;
};

// This salt is handed to SetStatsServer and also used by Md5 below, so each test can recompute the
// expected signature without the code under test.
const QString kSalt = QStringLiteral("Vk7-tessix.Ev3nts_20");

// Gives the lower-case hex MD5 of the UTF-8 bytes, the same form as the signatures the server
// receives.
QString Md5(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Each test starts a fresh run of the sender, pointed at base.
class Stats : public ::testing::Test {
protected:
  void SetUp() override {
    // Sending state is reset before every test, so a stop or failure count left by an earlier test
    // cannot carry over.
    ResetStatsSending();
    SetStatsCategory(QStringLiteral("Velkora-Tessix"));
    SetStatsLanguage(QStringLiteral("en"));
  }
  void TearDown() override {
    // Background senders are waited for first (up to ten seconds), so none of them is still
    // running when the settings below are put back.
    ASSERT_TRUE(WaitForStatsSenders(10000));
    SetStatsServer({}, DefaultStatsSalt());
    SetStatsLanguage(LanguageOfLocale(QLocale()));
    // The observer in one test captures a local vector by reference, so it must be removed before
    // the next test can send.
    SetStatsObserver({});
    ResetStatsSending();
  }
  // Sends one event synchronously with value 0 and a fresh TStatsHttpClient, and returns whether
  // SendEvent reported success.
  static bool Send(const QString& action, const QString& label = {}) {
    const TStatsHttpClient client;
    return SendEvent(&client, StatsCategory(), action, label, 0);
  }
};

// The fixed field order is cat, act, lbl, val and then lng. lng appears only when a language is
// given.
TEST(StatsRequest, QueryAndSignatureFollowTheFixedForm) {
  EXPECT_EQ(StatsQuery("Velkora-Tessix", "LaunchVerb", "edit", 0, "en"),
            "cat=Velkora-Tessix&act=LaunchVerb&lbl=edit&val=0&lng=en");
  // An empty label leads straight into val; no language, no lng.
  EXPECT_EQ(StatsQuery("Velkora-Tessix", "Clean-button", "", 0, ""), "cat=Velkora-Tessix&act=Clean-button&lbl=&val=0");
  // A negative value is written with its sign: -7 becomes "val=-7".
  EXPECT_EQ(StatsQuery("C", "A", "L", -7, ""), "cat=C&act=A&lbl=L&val=-7");
  // Pinned with md5sum: the salt follows the query, lower-case hex.
  EXPECT_EQ(StatsSignature("cat=Velkora-Tessix&act=LaunchVerb&lbl=edit&val=0&lng=en", kSalt),
            "15d3f299a15e7721ea3e086fda51e9be");
  // The second pinned hash covers the form without lng, so leaving out the language also changes
  // the signed text.
  EXPECT_EQ(StatsSignature("cat=Velkora-Tessix&act=Clean-button&lbl=&val=0", kSalt),
            "fe9b105c9860f76b9f693ceb1adbdb71");
}

TEST(StatsRequest, TheAddressEscapesWhatWouldNotDecodeBackToTheSignedText) {
  const struct {
    QString Label;
    QByteArray Encoded;
  } cases[] = {
      {"Success+Errors", "Success%2BErrors"},  // "+" would come back as a blank
      {"a b", "a%20b"},
      {"100%", "100%25"},
      {QString::fromUtf8("Zürich"), "Z%C3%BCrich"},
      {"x#y", "x%23y"},
  };
  for (const auto& c : cases) {
    const QString query = StatsQuery("C", "A", c.Label, 0, "");
    // The base ends in "/", and the expected address adds "generateEvent.php?" straight after it,
    // with "&sig=abc" last.
    const QByteArray address = StatsAddress("http://stats.example/", query, "abc");
    EXPECT_EQ(address, "http://stats.example/generateEvent.php?cat=C&act=A&lbl=" + c.Encoded + "&val=0&sig=abc")
        << c.Label.toStdString();
    // This is the round trip the server side makes: decoding everything after '?' must give back
    // the signed query exactly, plus the signature.
    EXPECT_EQ(QUrl::fromPercentEncoding(address.mid(address.indexOf('?') + 1)), query + "&sig=abc");
  }
}

TEST(StatsRequest, TheLanguageIsTheTwoLetterIsoName) {
  EXPECT_EQ(LanguageOfLocale(QLocale(QLocale::German, QLocale::Austria)), "de");
  EXPECT_EQ(LanguageOfLocale(QLocale(QLocale::English, QLocale::UnitedStates)), "en");
  // The C locale has no language name, so the query then carries no lng at all.
  EXPECT_EQ(LanguageOfLocale(QLocale::c()), "");
  // Hawaiian has a three-letter ISO 639 name only.
  EXPECT_EQ(LanguageOfLocale(QLocale(QLocale::Hawaiian)), "");
}

TEST(StatsRequest, TheDefaultSaltIsTwentyPrintableCharactersAndNoAddressIsSet) {
  const QString salt = TAppSettings().StatsSalt;
  EXPECT_EQ(salt.size(), 20);
  // Each character must lie between 0x21 and 0x7E, that is printable ASCII with no space and no
  // DEL.
  for (const QChar c : salt) EXPECT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7F) << salt.toStdString();
  EXPECT_EQ(salt, DefaultStatsSalt());
  EXPECT_TRUE(TAppSettings().StatsServiceUrl.isEmpty());  // nothing is sent unless asked
}

TEST_F(Stats, TheRequestCarriesTheSignedQueryWithOrWithoutLanguage) {
  TScriptedStatsServer server;
  SetStatsServer(server.BaseUrl() + "/", kSalt);
  EXPECT_TRUE(Send("Clean-button"));
  // The language is cleared between the two sends, so the second query has no lng and is signed
  // without it.
  SetStatsLanguage({});
  EXPECT_TRUE(Send("UploadResult", "Success+Errors"));

  ASSERT_EQ(server.Targets().size(), 2);
  // The first request shows the empty label running straight into val and the language before the
  // signature.
  EXPECT_TRUE(server.Targets()[0].startsWith("/generateEvent.php?cat=Velkora-Tessix&act=Clean-button&lbl=&val=0&lng=en&sig="));
  for (int i = 0; i < 2; ++i) {
    const auto [query, sig] = server.Signed(i);
    // Each signature must equal MD5 of the decoded query followed by the salt.
    EXPECT_EQ(sig, Md5(query + kSalt)) << i;
  }
  // The "+" arrives as a plus, not a blank, so the signed text and the decoded text agree.
  EXPECT_EQ(server.Signed(1).first, "cat=Velkora-Tessix&act=UploadResult&lbl=Success+Errors&val=0");
}

TEST_F(Stats, OnlyAnExactOkIsSuccessAndOnlyStopOrKoStopSending) {
  const struct {
    std::string Body;
    bool Success;
    bool Stops;
  } cases[] = {
      {"OK", true, false},  {"OK\n", false, false}, {"ok", false, false}, {"", false, false},
      {"STOP", false, true}, {"KO", false, true},    {"KO\r\n", false, false},
  };
  for (const auto& c : cases) {
    // The reset is needed because a STOP or KO case leaves sending stopped for the next case
    // otherwise.
    ResetStatsSending();
    TScriptedStatsServer server;
    SetStatsServer(server.BaseUrl(), kSalt);
    // Only the first request is scripted; the second send gets the default "OK".
    server.Then({200, c.Body});
    EXPECT_EQ(Send("ShareOn", "Twitter"), c.Success) << c.Body;
    EXPECT_EQ(StatsStopped(), c.Stops) << c.Body;
    EXPECT_EQ(StatsFailures(), 0) << c.Body;  // an answer is never a failure
    // Stopped: the next event does not leave the machine.
    Send("ShareOn", "Facebook");
    // For "STOP" only the first request arrives (1 target); for "OK\n" both arrive (2 targets).
    EXPECT_EQ(server.Targets().size(), c.Stops ? 1 : 2) << c.Body;
  }
}

TEST_F(Stats, TheSixthFailureInARunStopsSending) {
  TScriptedStatsServer server;
  // Requests to this port's address make Send return false, which gives the failures needed here.
  TClosedLocalPort closed;
  const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(closed.Port());
  // Five failures, not in a row: an error status counts as one too.
  for (int i = 0; i < 4; ++i) {
    SetStatsServer(dead, kSalt);
    EXPECT_FALSE(Send("UploadCount", "1"));
    SetStatsServer(server.BaseUrl(), kSalt);
    EXPECT_TRUE(Send("UploadCount", "1"));
  }
  // The 500 answer brings the count to 4 + 1 = 5, which still does not stop sending.
  server.Then({500, "error"});
  EXPECT_FALSE(Send("UploadCount", "2"));
  EXPECT_EQ(StatsFailures(), 5);
  EXPECT_FALSE(StatsStopped());
  SetStatsServer(dead, kSalt);
  // The sixth failure is the one that sets the stopped state.
  EXPECT_FALSE(Send("UploadCount", "3"));
  EXPECT_TRUE(StatsStopped());

  SetStatsServer(server.BaseUrl(), kSalt);
  // After the stop, three paths are tried below: Send, SendEventNow, and a queue handed over by
  // FlushEvents. The server's target count must not move for any of them.
  const qsizetype before = server.Targets().size();
  EXPECT_FALSE(Send("UploadCount", "4"));
  SendEventNow("Clean-button");
  QueueEvent("UploadResult", "Success");
  FlushEvents();  // handed to a sender, which skips it
  ASSERT_TRUE(WaitForStatsSenders(10000));
  EXPECT_EQ(server.Targets().size(), before);
  // Skipped events do not add failures; the count stays at 6.
  EXPECT_EQ(StatsFailures(), 6);
}

TEST_F(Stats, AFlushHandsTheQueueToOneSenderAndAnEmptyFlushStartsNone) {
  TScriptedStatsServer server;
  SetStatsServer(server.BaseUrl(), kSalt);
  std::vector<TStatsEvent> seen;
  SetStatsObserver([&](const TStatsEvent& e) { seen.push_back(e); });

  // The test reads the counter before and after each flush instead of assuming a start value.
  const int started = StatsSendersStarted();
  FlushEvents();
  EXPECT_EQ(StatsSendersStarted(), started);

  QueueEvent("UploadService", "Dropbox");
  QueueEvent("UploadCount", "3");
  QueueEvent("UploadType", "All");
  FlushEvents();
  EXPECT_EQ(StatsSendersStarted(), started + 1);
  // The queue now holds nothing, so this flush starts no second sender.
  FlushEvents();  // the queue went with the sender
  EXPECT_EQ(StatsSendersStarted(), started + 1);
  ASSERT_TRUE(WaitForStatsSenders(10000));

  QStringList sent;
  // The requests arrive in queue order, so the one sender works through the events one by one.
  for (int i = 0; i < server.Targets().size(); ++i) sent << server.Signed(i).first;
  EXPECT_EQ(sent, (QStringList{"cat=Velkora-Tessix&act=UploadService&lbl=Dropbox&val=0&lng=en",
                               "cat=Velkora-Tessix&act=UploadCount&lbl=3&val=0&lng=en",
                               "cat=Velkora-Tessix&act=UploadType&lbl=All&val=0&lng=en"}));
  // The observer is called once per event sent, so three events give three calls.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].sCategory, "Velkora-Tessix");
  EXPECT_TRUE(seen[0].tTime.isValid());
}

TEST_F(Stats, WithoutAnAddressNothingIsSentAndNoSenderStarts) {
  TScriptedStatsServer server;  // listening, but nobody is told where
  SetStatsServer({}, kSalt);
  const int started = StatsSendersStarted();
  QueueEvent("LaunchVerb", "edit");
  FlushEvents();
  SendEventNow("Clean-button");
  EXPECT_FALSE(Send("ShareOn", "LinkedIn"));
  EXPECT_EQ(StatsSendersStarted(), started);
  EXPECT_TRUE(server.Targets().isEmpty());
  EXPECT_EQ(StatsFailures(), 0);
}

TEST_F(Stats, AnImmediateSendGivesUpOnASlowAnswerWhereASenderWaits) {
  TScriptedStatsServer server;
  SetStatsServer(server.BaseUrl(), kSalt);
  server.Then({200, "OK", 1500});
  // The request gets its answer after 1.5 seconds; this client waits that long and counts it as a
  // success.
  EXPECT_TRUE(Send("CopyToFolder-button"));  // a sender's client waits for it
  EXPECT_EQ(StatsFailures(), 0);
  server.Then({200, "OK", 1500});
  // SendEventNow returns only after it has given up, so the failure is already counted on the next
  // line.
  SendEventNow("CopyToFolder-button");
  EXPECT_EQ(StatsFailures(), 1);
  // The abandoned request still reached the server; only the answer was not awaited.
  EXPECT_EQ(server.Targets().size(), 2);
}

TEST_F(Stats, ShuttingDownAbortsASenderWaitingForItsServer) {
  TScriptedStatsServer server;
  SetStatsServer(server.BaseUrl(), kSalt);
  // The answer is held for 5 seconds, twice the shutdown limit used below.
  server.Then({200, "OK", 5000});
  QueueEvent("UploadResult", "Success");
  FlushEvents();
  // The sender must already be blocked on its request before shutdown, or the test would not show
  // the wait being cut short.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Targets().isEmpty(); }, 5000));
  // Well before the answer would come, the sender has given up.
  EXPECT_TRUE(ShutDownStatsSenders(2500));
  EXPECT_EQ(StatsFailures(), 0);  // the program ending is not the server failing
}

}  // namespace
