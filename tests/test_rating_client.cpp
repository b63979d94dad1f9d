// The rating-service client of the collection against the reference server on 127.0.0.1,
// against a small server of the test's own for replies the reference server never gives,
// and against a port where nothing answers; its dialogs through the scripted interface.

#include "platform/U_FolderWatcher.h"
#include "session/U_RatingClient.h"
#include "Common/U_AppSettings.h"
#include "collection/U_RatingReply.h"
#include "session/U_UserIdPrompt.h"
#include "collection/U_VelkFileList.h"
#include "platform/U_SettingsStore.h"
#include "session/U_PictureWriter.h"
#include "session/U_RatingCommands.h"
#include "support/LocalRatingServer.h"
#include "support/ScriptedUserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

const QString kConnectionContent = QStringLiteral(
    "There was a problem connecting to the Velkora server.\r\n\r\n"
    "Make sure your internet connection works and try again, or select offline mode.");

// An HTTP server on 127.0.0.1 that answers every GET with the reply the test sets, and
// remembers the request targets it saw.
class TScriptedHttpServer {
public:
  TScriptedHttpServer() {
    KeepTrafficLocal();
    fServer.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      const std::lock_guard guard(fLock);
      fTargets.push_back(request.target);
      response.status = fStatus;
      response.set_content(fBody, "application/json");
    });
    fPort = fServer.bind_to_any_port("127.0.0.1");
    fThread = std::thread([this] { fServer.listen_after_bind(); });
    for (int i = 0; i < 500 && !fServer.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~TScriptedHttpServer() {
    fServer.stop();
    fThread.join();
  }
  bool Running() const { return fServer.is_running(); }
  QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(fPort); }
  void Reply(int status, const std::string& body) {
    const std::lock_guard guard(fLock);
    fStatus = status;
    fBody = body;
  }
  std::vector<std::string> Targets() {
    const std::lock_guard guard(fLock);
    return fTargets;
  }
  void Forget() {
    const std::lock_guard guard(fLock);
    fTargets.clear();
  }

private:
  httplib::Server fServer;
  std::thread fThread;
  int fPort = -1;
  std::mutex fLock;
  int fStatus = 200;
  std::string fBody = R"({"pictures":[]})";
  std::vector<std::string> fTargets;
};

// Starts the fetch of the counters and lets the user-interface thread run until they are
// applied.
void LoadStatsAndWait(TVelkFileList& files, TRatingClient& ratingClient) {
  ratingClient.LoadStats(files.Path());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ratingClient.StatsPending(); }, 30000));
  QCoreApplication::processEvents();
}

class RatingClient : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    ratingClient.SetComputerId(QStringLiteral("STUDIO"));
    files.Settings().UserId = QStringLiteral("ann@example.org");
    // Not configured yet: Init fetches nothing.
    files.Init(folder.path());
    ASSERT_EQ(ratingClient.GroupName(), "STUDIO/" + folder.path() + "/");
  }

  TVelkFileItem* AddItem(const QString& name) {
    TVelkFileItem* item = files.Add();
    item->SetFilename(folder.path() + "/" + name);
    return item;
  }
  static std::tuple<int, int, int, int> Counters(const TVelkFileItem* item) {
    return {item->VotesMe(), item->RatingMe(), item->VotesAll(), item->RatingAll()};
  }

  QTemporaryDir folder;
  TScriptedUserInterface ui;
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), &ui};
  TFolderWatcher watch;
  TPictureWriter writer{&watch};
  TRatingCommands rate{files, ratingClient, writer, &ui};
};

// --- against the reference server

TEST_F(RatingClient, VotesReachTheServerAndComeBackAsEachPicturesCounters) {
  TLocalRatingServer server;
  ASSERT_TRUE(server.Running()) << server.Error().toStdString();
  files.Settings().RatingServiceUrl = server.BaseUrl() + "/";  // a trailing "/" is harmless

  // Names that a whole-query encoding would send under another picture's id ("Tom", and
  // "a b.jpg" for "a+b.jpg"), and one outside ASCII.
  TVelkFileItem* plain = AddItem("a.jpg");
  TVelkFileItem* tomAndJerry = AddItem("Tom&Jerry.jpg");
  TVelkFileItem* tom = AddItem("Tom");
  TVelkFileItem* plus = AddItem("a+b.jpg");
  TVelkFileItem* blank = AddItem("a b.jpg");
  TVelkFileItem* accented = AddItem(QStringLiteral("Zoë #1.jpg"));
  TVelkFileItem* unvoted = AddItem("b.jpg");

  EXPECT_TRUE(ratingClient.SendRatingValue(plain, 1));
  EXPECT_TRUE(ratingClient.SendRatingValue(plain, 1));
  EXPECT_TRUE(ratingClient.SendRatingValue(tomAndJerry, 1));
  EXPECT_TRUE(ratingClient.SendRatingValue(plus, -1));
  EXPECT_TRUE(ratingClient.SendRatingValue(accented, 3));
  // Someone else voting on the same folder counts in "all" only.
  TScriptedUserInterface otherUi;
  TVelkFileList other;
  TRatingClient otherClient{other, other.Settings(), &ui};
  otherClient.SetComputerId(QStringLiteral("STUDIO"));
  other.Settings().UserId = QStringLiteral("bob@example.org");
  other.Init(folder.path());
  other.Settings().RatingServiceUrl = server.BaseUrl();
  TVelkFileItem* otherPlain = other.Add();
  otherPlain->SetFilename(plain->Filename());
  otherClient.SendRatingValue(otherPlain, 2);
  // A picture of the folder that is not in this list is skipped, not a stop.
  TVelkFileItem* gone = other.Add();
  gone->SetFilename(folder.path() + "/0-deleted.jpg");
  otherClient.SendRatingValue(gone, 1);

  LoadStatsAndWait(files, ratingClient);

  EXPECT_EQ(Counters(plain), std::make_tuple(2, 2, 3, 4));
  EXPECT_EQ(Counters(tomAndJerry), std::make_tuple(1, 1, 1, 1));
  EXPECT_EQ(Counters(tom), std::make_tuple(0, 0, 0, 0));
  EXPECT_EQ(Counters(plus), std::make_tuple(1, -1, 1, -1));
  EXPECT_EQ(Counters(blank), std::make_tuple(0, 0, 0, 0));
  EXPECT_EQ(Counters(accented), std::make_tuple(1, 3, 1, 3));
  EXPECT_EQ(Counters(unvoted), std::make_tuple(0, 0, 0, 0));
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_EQ(otherUi.Count(), 0);
  EXPECT_FALSE(ratingClient.Offline());
}

TEST_F(RatingClient, TheServiceKeepsEveryFieldOfAnUploadedPicturesVote) {
  TLocalRatingServer server;
  ASSERT_TRUE(server.Running()) << server.Error().toStdString();
  files.Settings().RatingServiceUrl = server.BaseUrl();
  files.Settings().Service = svDropbox;
  TVelkFileItem* item = AddItem("c.jpg");
  item->SetWebStorage(QStringLiteral("https://www.dropbox.com/s/abc/c.jpg?dl=0"));
  item->SetLocalRating(4);
  ratingClient.SendRating(item);

  // What the service keeps, read from its database.
  EXPECT_EQ(QueryRows(server.DatabaseLocation(),
                      "SELECT userid, imgid, computerid, groupid, webstorage, rate, client, version"
                      " FROM votes"),
            (QList<QStringList>{{"ann@example.org", ratingClient.ImgId(*item), "STUDIO", ratingClient.GroupName(),
                                 "https://www.dropbox.com/s/abc/c.jpg?dl=0", "4", "VelkoraTessix",
                                 ratingClient.Version()}}));

  LoadStatsAndWait(files, ratingClient);
  EXPECT_EQ(Counters(item), std::make_tuple(1, 4, 1, 4));
}

// --- the requests as they go out

TEST_F(RatingClient, RequestsCarryTheirKeysInOrderWithEveryValueEncodedOnItsOwn) {
  TScriptedHttpServer fake;
  ASSERT_TRUE(fake.Running());
  files.Settings().RatingServiceUrl = fake.BaseUrl();
  TVelkFileItem* item = AddItem("Tom&Jerry a+b=c.jpg");
  ratingClient.SendRatingValue(item, -2);
  LoadStatsAndWait(files, ratingClient);
  // A change of a vote carries our key last, where a service that does not know it
  // passes over it.
  ratingClient.SendRatingValue(item, 3, true);

  const QByteArray group = QUrl::toPercentEncoding(ratingClient.GroupName());
  const QByteArray version = QUrl::toPercentEncoding(ratingClient.Version());
  ASSERT_EQ(fake.Targets().size(), 3u);
  // Each vote carries an id of its own, last.
  std::vector<std::string> targets = fake.Targets();
  QStringList ids;
  for (const size_t i : {size_t(0), size_t(2)}) {
    const size_t at = targets[i].rfind("&reqid=");
    ASSERT_NE(at, std::string::npos) << targets[i];
    ids << QString::fromStdString(targets[i].substr(at + 7));
    EXPECT_FALSE(QUuid::fromString(ids.last()).isNull()) << targets[i];
    targets[i].erase(at);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(targets[2], targets[0].substr(0, targets[0].find("&rate=")) +
                            "&rate=3&from=VelkoraTessix&v=" + version.toStdString() + "&change=1");
  EXPECT_EQ(targets[0],
            ("/rate2.php?userid=ann%40example.org&imgid=STUDIO%7C" +
             QUrl::toPercentEncoding(folder.path()) + "%2FTom%26Jerry%20a%2Bb%3Dc.jpg" +
             "&computerid=STUDIO&groupid=" + group + "&webstorage=&rate=-2&from=VelkoraTessix&v=" +
             version)
                .toStdString());
  EXPECT_EQ(fake.Targets()[1],
            ("/v2/velkora_retriever.php?who=ann%40example.org&what=" + group + "&v=" + version)
                .toStdString());
}

TEST_F(RatingClient, AFolderOfAccentedLettersVotesAndATooLongRequestIsReportedNotLost) {
  TLocalRatingServer server;
  ASSERT_TRUE(server.Running()) << server.Error().toStdString();
  files.Settings().RatingServiceUrl = server.BaseUrl();
  // 70 accented letters take 420 characters once encoded, in the picture id and again in
  // the group: more than the 1,023 characters that used to be the limit.
  const QString deep = folder.filePath(QString(70, QChar(0xE9)));
  ASSERT_TRUE(QDir().mkpath(deep));
  files.Init(deep);
  TVelkFileItem* item = files.Add();
  item->SetFilename(deep + QStringLiteral("/Été à Noël, très réussi.jpg"));
  EXPECT_TRUE(ratingClient.SendRatingValue(item, 1));
  LoadStatsAndWait(files, ratingClient);
  EXPECT_EQ(Counters(item), std::make_tuple(1, 1, 1, 1));
  EXPECT_EQ(ui.Count(), 0);

  // Past 8 KB: nothing goes out, and the user hears of it; trying again would not help,
  // and the service is not to blame, so neither the retry dialog nor offline mode.
  TVelkFileItem* huge = files.Add();
  huge->SetFilename(deep + "/" + QString(1000, QChar(0x20AC)) + ".jpg");  // 9 characters each
  EXPECT_TRUE(ratingClient.SendRatingValue(huge, 1));
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_EQ(ui.Last().kind, TShownDialog::Message);
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Error);
  EXPECT_EQ(ui.Last().Caption, "Velkora");
  EXPECT_TRUE(ui.Last().Text.contains("could not be sent")) << ui.Last().Text.toStdString();
  EXPECT_FALSE(ratingClient.Offline());

  // During an upload the worker's dialog tells it, without a retry.
  files.SetUploading(true);
  std::vector<std::pair<bool, bool>> asked;
  ratingClient.OnUploadError = [&](const QString&, const QString& errMsg, bool automatic, bool canRetry) {
    EXPECT_TRUE(errMsg.contains("could not be sent"));
    asked.emplace_back(automatic, canRetry);
    return true;
  };
  ratingClient.SendRating(huge);
  EXPECT_EQ(asked, (std::vector<std::pair<bool, bool>>{{false, false}}));
  EXPECT_EQ(ui.Count(), 1);

  LoadStatsAndWait(files, ratingClient);
  EXPECT_EQ(Counters(huge), std::make_tuple(0, 0, 0, 0));
}

// Each rating command changes the counters in the window as the service counts the
// request, so that the next fetch shows the same numbers.
TEST_F(RatingClient, EveryCommandAgreesWithTheCountersTheServiceReturns) {
  TLocalRatingServer server;
  ASSERT_TRUE(server.Running()) << server.Error().toStdString();
  files.Settings().RatingServiceUrl = server.BaseUrl();
  files.Settings().Service = svDropbox;
  const auto makeFile = [&](const QString& name) {
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("raw");  // the rating goes into a new sidecar
    return AddItem(name);
  };
  TVelkFileItem* item = makeFile("v.NEF");
  using TCounters = std::tuple<int, int, int, int>;
  const auto agrees = [&](const char* step, const TCounters& expected) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Counters(item), expected);
    LoadStatsAndWait(files, ratingClient);
    EXPECT_EQ(Counters(item), expected);
  };

  files.Settings().InstantRating = true;
  ASSERT_TRUE(rate.RateUp(*item));
  agrees("up vote", {1, 1, 1, 1});
  ASSERT_TRUE(rate.OverrideRating(*item, TPictureMarks::Stars(3)));  // a change of the vote, not a second one
  agrees("override to 3", {1, 3, 1, 3});
  EXPECT_EQ(item->HeartValue(), 100);
  ASSERT_TRUE(rate.RateDown(*item));
  agrees("down vote", {2, 2, 2, 2});
  ASSERT_TRUE(rate.OverrideRating(*item, TPictureMarks::Stars(5)));
  agrees("override to 5", {2, 5, 2, 5});

  // An upload of a picture voted on keeps the vote; the service only hears of the upload.
  files.Settings().InstantRating = false;
  item->SetWebStorage(QStringLiteral("/Trip/v.NEF.jpg"));
  ratingClient.SendRating(item);
  agrees("upload of a voted picture", {2, 5, 2, 5});
  EXPECT_EQ(item->EffectiveRating(), 5);

  // Someone else's vote counts in "all" only, and theirs is theirs.
  TScriptedUserInterface otherUi;
  TVelkFileList other;
  TRatingClient otherClient{other, other.Settings(), &ui};
  otherClient.SetComputerId(QStringLiteral("STUDIO"));
  other.Settings().UserId = QStringLiteral("bob@example.org");
  other.Init(folder.path());
  other.Settings().RatingServiceUrl = server.BaseUrl();
  TVelkFileItem* theirs = other.Add();
  theirs->SetFilename(item->Filename());
  EXPECT_TRUE(otherClient.SendRatingValue(theirs, -1));
  LoadStatsAndWait(files, ratingClient);
  EXPECT_EQ(Counters(item), std::make_tuple(2, 5, 3, 4));
  LoadStatsAndWait(other, otherClient);
  EXPECT_EQ(Counters(theirs), std::make_tuple(1, -1, 3, 4));

  // An upload of a picture without a vote of the user's: its stars become the vote, and
  // the stars shown stay the same.
  TVelkFileItem* uploaded = makeFile("u.NEF");
  uploaded->SetLocalRating(4);
  uploaded->SetWebStorage(QStringLiteral("/Trip/u.NEF.jpg"));
  ratingClient.SendRating(uploaded);
  LoadStatsAndWait(files, ratingClient);
  EXPECT_EQ(Counters(uploaded), std::make_tuple(1, 4, 1, 4));
  EXPECT_EQ(uploaded->EffectiveRating(), 4);

  // A change the service has no vote for (the vote itself never reached it) is counted
  // as the vote, not dropped.
  TVelkFileItem* lost = makeFile("l.NEF");
  EXPECT_TRUE(ratingClient.SendRatingValue(lost, 2, true));
  LoadStatsAndWait(files, ratingClient);
  EXPECT_EQ(Counters(lost), std::make_tuple(1, 2, 1, 2));
  EXPECT_EQ(ui.Count(), 0);
}

// The fetch runs off the user-interface thread: a folder opened meanwhile does not take
// the counters of the one before.
TEST_F(RatingClient, CountersOfAFolderNoLongerOpenAreDropped) {
  TScriptedHttpServer fake;
  ASSERT_TRUE(fake.Running());
  files.Settings().RatingServiceUrl = fake.BaseUrl();
  TVelkFileItem* item = AddItem("a.jpg");
  const std::string name = (ratingClient.GroupName() + "/" + ratingClient.ImgId(*item)).toStdString();
  fake.Reply(200, R"({"pictures":[{"pictureName":")" + name +
                      R"(","votes":{"me":1,"all":2},"rates":{"me":1,"all":2}}]})");
  int changes = 0;
  QObject::connect(&files, &TVelkFileList::OnFileChanged, [&] { ++changes; });

  ratingClient.LoadStats(folder.path());
  // Another folder opened before the answer is applied (and no fetch of its own).
  files.Settings().RatingServiceUrl = {};
  files.Init(folder.filePath("elsewhere"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ratingClient.StatsPending(); }, 30000));
  QCoreApplication::processEvents();
  EXPECT_EQ(Counters(item), std::make_tuple(0, 0, 0, 0));
  EXPECT_EQ(changes, 0);

  files.Settings().RatingServiceUrl = fake.BaseUrl();
  files.Init(folder.path());
  LoadStatsAndWait(files, ratingClient);
  EXPECT_EQ(Counters(item), std::make_tuple(1, 1, 2, 2));
  EXPECT_GE(changes, 1);  // the window hears of the counters when they come
}

// --- replies the reference server never gives

TEST_F(RatingClient, RefusalsAndBrokenRepliesLeaveTheCountersOrStopTheWalk) {
  TScriptedHttpServer fake;
  ASSERT_TRUE(fake.Running());
  files.Settings().RatingServiceUrl = fake.BaseUrl();
  TVelkFileItem* items[] = {AddItem("1.jpg"), AddItem("2.jpg"), AddItem("3.jpg")};
  const auto name = [&](int i) {
    return (ratingClient.GroupName() + "/" + ratingClient.ImgId(*items[i])).toStdString();
  };
  const auto element = [&](int i, const std::string& counters) {
    return R"({"pictureName":")" + name(i) + R"(",)" + counters + "}";
  };
  const std::string good = R"("votes":{"me":1,"all":5},"rates":{"me":2,"all":7})";
  const std::string noRatesAll = R"("votes":{"me":1,"all":5},"rates":{"me":2})";
  const std::string textCounter = R"("votes":{"me":"x","all":5},"rates":{"me":2,"all":7})";
  const std::string numericTexts = R"("votes":{"me":"1","all":"5"},"rates":{"me":"2","all":"7"})";
  const std::string all3 = "{\"pictures\":[" + element(0, good) + "," + element(1, good) + "," +
                           element(2, good) + "]}";

  struct Case {
    const char* what;
    int status;
    std::string body;
    std::vector<bool> updated;
  };
  const std::vector<Case> cases = {
      {"a good reply", 200, all3, {true, true, true}},
      {"error: in lower case", 200, "error: unknown group", {false, false, false}},
      {"ERROR: in capitals", 200, "ERROR: database down " + all3, {false, false, false}},
      {"Error: in mixed case", 200, "Error:", {false, false, false}},
      {"status 500", 500, all3, {false, false, false}},
      {"status 404", 404, all3, {false, false, false}},
      {"not JSON", 200, "<html>busy</html>", {false, false, false}},
      {"cut-off JSON", 200, all3.substr(0, all3.size() - 3), {false, false, false}},
      {"a missing counter", 200,
       "{\"pictures\":[" + element(0, good) + "," + element(1, noRatesAll) + "," +
           element(2, good) + "]}",
       {true, false, false}},
      {"a counter that is no number", 200,
       "{\"pictures\":[" + element(0, good) + "," + element(1, textCounter) + "," +
           element(2, good) + "]}",
       {true, false, false}},
      {"an element without a name", 200,
       "{\"pictures\":[" + element(0, good) + R"(,{"votes":{}},)" + element(2, good) + "]}",
       {true, false, false}},
      {"an unknown picture between known ones", 200,
       "{\"pictures\":[" + element(0, good) + R"(,{"pictureName":"g/OTHER|/x.jpg"},)" +
           element(2, good) + "]}",
       {true, false, true}},
      {"counters sent as decimal texts", 200,
       "{\"pictures\":[" + element(0, numericTexts) + "]}", {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (TVelkFileItem* item : items) item->SetCounters(9, 9, 9, 9);
    fake.Reply(c.status, c.body);
    fake.Forget();
    LoadStatsAndWait(files, ratingClient);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Counters(items[i]), c.updated[static_cast<size_t>(i)]
                                        ? std::make_tuple(1, 2, 5, 7)
                                        : std::make_tuple(9, 9, 9, 9))
          << "item " << i;
    EXPECT_EQ(fake.Targets().size(), 1u);
  }
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_FALSE(ratingClient.Offline());
}

TEST(RatingReply, ThePictureIdFollowsTheLastSlashBeforeTheFirstBar) {
  const std::vector<std::pair<QString, QString>> cases = {
      // A folder on this system: the group and the path hold "/" themselves.
      {"STUDIO//home/ann/Photos//STUDIO|/home/ann/Photos/a.jpg", "STUDIO|/home/ann/Photos/a.jpg"},
      // A "|" in a file name comes after the computer's.
      {"STUDIO//p//STUDIO|/p/Tom|Jerry.jpg", "STUDIO|/p/Tom|Jerry.jpg"},
      // Made on Windows, with the backslashes doubled: the same as taking the last "/".
      {"PC/C/Photos//PC|C:\\\\Photos\\\\a.jpg", "PC|C:\\Photos\\a.jpg"},
      {"PC/C/Photos/PC|C:\\Photos\\a.jpg", "PC|C:\\Photos\\a.jpg"},
      // A picture id without a computer part is whatever follows the last "/".
      {"group/sub/a.jpg", "a.jpg"},
      {"a.jpg", "a.jpg"},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(RatingPictureId(name), id) << name.toStdString();
}

// A folder whose path holds "|" gets its counters back from the reference server.
TEST(RatingClientBars, AFolderWithABarInItsPathGetsItsCounters) {
  TLocalRatingServer server;
  ASSERT_TRUE(server.Running()) << server.Error().toStdString();
  QTemporaryDir root;
  const QString folder = root.filePath("2024|summer");
  ASSERT_TRUE(QDir().mkpath(folder));
  TScriptedUserInterface ui;
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), &ui};
  TFolderWatcher watch;
  ratingClient.SetComputerId(QStringLiteral("STUDIO"));
  files.Settings().UserId = QStringLiteral("ann@example.org");
  files.Init(folder);
  files.Settings().RatingServiceUrl = server.BaseUrl();
  TVelkFileItem* plain = files.Add();
  plain->SetFilename(folder + "/a.jpg");
  TVelkFileItem* barred = files.Add();
  barred->SetFilename(folder + "/Tom|Jerry.jpg");
  EXPECT_TRUE(ratingClient.SendRatingValue(plain, 1));
  EXPECT_TRUE(ratingClient.SendRatingValue(barred, -1));
  LoadStatsAndWait(files, ratingClient);
  EXPECT_EQ(std::make_tuple(plain->VotesMe(), plain->RatingMe()), std::make_tuple(1, 1));
  EXPECT_EQ(std::make_tuple(barred->VotesMe(), barred->RatingMe()), std::make_tuple(1, -1));
  EXPECT_EQ(ui.Count(), 0);
}

// A "|" may stand in any folder or file name; the group asked for tells where the id starts.
TEST(RatingReply, ThePictureIdFollowsTheGroupAskedFor) {
  const struct {
    QString group, name, id;
  } cases[] = {
      {"STUDIO//home/ann/A|B/", "STUDIO//home/ann/A|B//STUDIO|/home/ann/A|B/x|y.jpg", "STUDIO|/home/ann/A|B/x|y.jpg"},
      {"STUDIO//p/a|b/c|d/", "STUDIO//p/a|b/c|d//STUDIO|/p/a|b/c|d/e.jpg", "STUDIO|/p/a|b/c|d/e.jpg"},
      // The service may spell the group's ASCII letters in another case.
      {"STUDIO//p/Ann|X/", "studio//p/ann|x//STUDIO|/p/Ann|X/e.jpg", "STUDIO|/p/Ann|X/e.jpg"},
      // Doubled backslashes in both, as a Windows path comes back.
      {"PC/C/A|B/", "PC/C/A|B//PC|C:\\\\A|B\\\\a.jpg", "PC|C:\\A|B\\a.jpg"},
      // A name of another group falls back to the plain rule.
      {"STUDIO//q/", "STUDIO//p//STUDIO|/p/a.jpg", "STUDIO|/p/a.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(RatingPictureId(c.name, c.group), c.id) << c.name.toStdString();
}

// --- connection problems, offline mode and the unconfigured service

void ExpectConnectionProblem(const TShownDialog& shown, const QString& details) {
  ASSERT_EQ(shown.kind, TShownDialog::TaskDialog);
  const TTaskDialogSpec& spec = shown.Task;
  EXPECT_EQ(spec.Caption, "Velkora");
  EXPECT_EQ(spec.Title, "Can't connect to server");
  EXPECT_EQ(spec.Content, kConnectionContent);
  EXPECT_EQ(spec.ExpandedText, details);
  EXPECT_EQ(spec.ExpandButtonCaption, "Details");
  EXPECT_EQ(spec.Icon, TMsgIcon::Warning);
  ASSERT_EQ(spec.Buttons.size(), 2);
  EXPECT_EQ(spec.Buttons[0].Id, 100);
  EXPECT_EQ(spec.Buttons[0].Caption, "Try Again");
  EXPECT_EQ(spec.Buttons[1].Id, 101);
  EXPECT_EQ(spec.Buttons[1].Caption, "Offline Mode");
  EXPECT_EQ(spec.Footer, "Voting and sharing is not possible in offline mode.");
  EXPECT_EQ(spec.FooterIcon, TMsgIcon::Information);
  EXPECT_TRUE(spec.AllowCancel);
  EXPECT_FALSE(spec.HasInput);
}

TEST_F(RatingClient, ADeadServerAsksToTryAgainOrGoOffline) {
  TClosedLocalPort dead;
  ASSERT_GT(dead.Port(), 0);
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(dead.Port());
  files.Settings().RatingServiceUrl = base;
  TVelkFileItem* item = AddItem("a.jpg");
  item->SetCounters(1, 2, 3, 4);

  // "Try Again" asks once more; "Offline Mode" ends it and stays.
  ui.QueueTaskResult(100);
  ui.QueueTaskResult(101);
  LoadStatsAndWait(files, ratingClient);
  ASSERT_EQ(ui.Count(), 2);
  for (const TShownDialog& shown : ui.Shown())
    ExpectConnectionProblem(shown, "Error retrieving stats: No answer from " + base);
  EXPECT_TRUE(ratingClient.Offline());
  EXPECT_EQ(Counters(item), std::make_tuple(1, 2, 3, 4));

  // Offline: nothing is asked any more, and sending says so.
  ui.Clear();
  EXPECT_FALSE(ratingClient.SendRatingValue(item, 1));
  LoadStatsAndWait(files, ratingClient);
  EXPECT_EQ(ui.Count(), 0);
}

TEST_F(RatingClient, AFailedSendNamesItsStatusAndEscapeMeansOffline) {
  TScriptedHttpServer fake;
  ASSERT_TRUE(fake.Running());
  fake.Reply(500, "oops");
  files.Settings().RatingServiceUrl = fake.BaseUrl();
  TVelkFileItem* item = AddItem("a.jpg");

  ui.QueueTaskResult(100);
  ui.QueueTaskResult(TaskIdCancel);  // Escape
  EXPECT_TRUE(ratingClient.SendRatingValue(item, 1));
  ASSERT_EQ(fake.Targets().size(), 2u);
  // Tried again, it is the same request: a service that stored the first counts it once.
  EXPECT_EQ(fake.Targets()[1], fake.Targets()[0]);
  EXPECT_NE(fake.Targets()[0].find("&reqid="), std::string::npos);
  ASSERT_EQ(ui.Count(), 2);
  ExpectConnectionProblem(ui.Shown()[0], "Error sending rating: Status 500");
  EXPECT_TRUE(ratingClient.Offline());

  // An answer that never came counts as status 0.
  TClosedLocalPort dead;
  TVelkFileList fresh;
  TRatingClient freshClient{fresh, fresh.Settings(), &ui};
  fresh.Settings().UserId = QStringLiteral("ann@example.org");
  fresh.Settings().RatingServiceUrl = QStringLiteral("http://127.0.0.1:%1").arg(dead.Port());
  TVelkFileItem* freshItem = fresh.Add();
  freshItem->SetFilename(QStringLiteral("/x/a.jpg"));
  ui.Clear();
  ui.QueueTaskResult(101);
  freshClient.SendRatingValue(freshItem, 1);
  ASSERT_EQ(ui.Count(), 1);
  ExpectConnectionProblem(ui.Last(), "Error sending rating: Status 0");
  EXPECT_TRUE(freshClient.Offline());
}

TEST_F(RatingClient, OfflineOrWithoutAServiceNothingIsSentAndNothingShown) {
  TScriptedHttpServer fake;
  ASSERT_TRUE(fake.Running());
  TVelkFileItem* item = AddItem("a.jpg");
  files.Settings().UserId = {};  // not even the address prompt may appear

  // Not configured: quiet, and not offline either.
  files.Settings().RatingServiceUrl = QStringLiteral("  ");
  EXPECT_FALSE(ratingClient.SendRatingValue(item, 1));
  LoadStatsAndWait(files, ratingClient);
  EXPECT_FALSE(ratingClient.Offline());

  files.Settings().RatingServiceUrl = fake.BaseUrl();
  ratingClient.SetOffline(true);
  EXPECT_FALSE(ratingClient.SendRatingValue(item, 1));
  ratingClient.SendRating(item);
  LoadStatsAndWait(files, ratingClient);

  EXPECT_TRUE(fake.Targets().empty());
  EXPECT_EQ(ui.Count(), 0);
}

TEST_F(RatingClient, DuringAnUploadTheWorkersDialogDecidesAndOffersTenAutomaticRetries) {
  TScriptedHttpServer fake;
  ASSERT_TRUE(fake.Running());
  fake.Reply(503, "busy");
  files.Settings().RatingServiceUrl = fake.BaseUrl();
  files.SetUploading(true);
  TVelkFileItem* item = AddItem("a.jpg");

  std::vector<bool> autoRetry;
  ratingClient.OnUploadError = [&](const QString& text, const QString& errMsg, bool automatic,
                            bool canRetry) {
    EXPECT_EQ(text,
              "There was a problem connecting to the Velkora server.\r\n\r\n"
              "Check your internet connection and try again, or cancel the upload, and try "
              "again later.");
    EXPECT_EQ(errMsg, "Status 503");
    EXPECT_TRUE(canRetry);
    autoRetry.push_back(automatic);
    return autoRetry.size() < 12;
  };
  ratingClient.SendRating(item);

  EXPECT_EQ(autoRetry, std::vector<bool>({true, true, true, true, true, true, true, true, true,
                                          true, false, false}));
  EXPECT_EQ(fake.Targets().size(), 12u);
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_FALSE(ratingClient.Offline());
}

// --- the user's address

TEST_F(RatingClient, WithoutAnAddressRatingAsksForOneAndCancellingSendsNothing) {
  TScriptedHttpServer fake;
  ASSERT_TRUE(fake.Running());
  files.Settings().RatingServiceUrl = fake.BaseUrl();
  files.Settings().UserId = {};
  TVelkFileItem* item = AddItem("a.jpg");

  EXPECT_FALSE(ratingClient.SendRatingValue(item, 1));
  ASSERT_EQ(ui.Count(), 1);
  const TTaskDialogSpec prompt = ui.Last().Task;
  EXPECT_EQ(prompt.Caption, "Velkora");
  EXPECT_EQ(prompt.Title, "Define user");
  EXPECT_EQ(prompt.Content, "To rate, please enter your email address:");
  EXPECT_TRUE(prompt.HasInput);
  EXPECT_EQ(prompt.InputText, "");
  EXPECT_TRUE(prompt.OkCancel);
  EXPECT_TRUE(fake.Targets().empty());

  // A refused address is kept and offered again; a good one is then used at once. The
  // result still says that no address was there on entry.
  ui.Clear();
  ui.QueueTaskResult(TaskIdOK, QStringLiteral("ann"));
  ui.QueueTaskResult(TaskIdOK, QStringLiteral("ann@example.org"));
  EXPECT_FALSE(ratingClient.SendRatingValue(item, 1));
  const auto shown = ui.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].kind, TShownDialog::Message);
  EXPECT_EQ(shown[1].Text, "Please enter a valid email address.");
  EXPECT_EQ(shown[1].Caption, "Velkora");
  EXPECT_EQ(shown[1].Icon, TMsgIcon::Warning);
  EXPECT_EQ(shown[2].Task.InputText, "ann");
  EXPECT_EQ(files.Settings().UserId, "ann@example.org");
  ASSERT_EQ(fake.Targets().size(), 1u);
  EXPECT_TRUE(fake.Targets()[0].starts_with("/rate2.php?userid=ann%40example.org&"));
}

TEST_F(RatingClient, TheWindowsPromptAndLabelTakeOverWhenAssigned) {
  TScriptedHttpServer fake;
  ASSERT_TRUE(fake.Running());
  files.Settings().RatingServiceUrl = fake.BaseUrl();
  TVelkFileItem* item = AddItem("a.jpg");

  TScriptedUserInterface windowUi;
  TUserIdPrompt prompt(ratingClient, windowUi);
  QStringList labels;
  QObject::connect(&prompt, &TUserIdPrompt::UserLabelChanged, [&](const QString& text) { labels << text; });
  ratingClient.OnPromptForUser = [&](const QString& msg) { return prompt.PromptForUser(msg); };

  prompt.SetUserId({});
  EXPECT_EQ(labels, QStringList{"<not set>"});
  windowUi.QueueTaskResult(TaskIdOK, QStringLiteral("bob@example.org"));
  ratingClient.SendRatingValue(item, 1);
  EXPECT_EQ(labels, QStringList({"<not set>", "bob@example.org"}));
  EXPECT_EQ(windowUi.Count(), 1);
  EXPECT_EQ(ui.Count(), 0);

  // The user label's own prompt: the general text, the current address filled in.
  windowUi.Clear();
  EXPECT_FALSE(prompt.PromptForUser());
  EXPECT_EQ(windowUi.Last().Task.Content, "Please enter your email address:");
  EXPECT_EQ(windowUi.Last().Task.InputText, "bob@example.org");
  EXPECT_EQ(files.Settings().UserId, "bob@example.org");
}

// --- the setting

TEST(RatingServiceSetting, EmptyByDefaultAndReadFromTheSettingsFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Velkora.conf");
  {
    TSettingsStore empty(path);
    EXPECT_TRUE(TAppSettings::Read(empty).RatingServiceUrl.isEmpty());
  }
  // Written by hand, as a user following the README does.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Software\\Zemaworks\\Velkora]\n\"RatingServiceUrl\"=\"http://127.0.0.1:8470\"\n");
  file.close();
  TSettingsStore store(path);
  TScriptedUserInterface ui;
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), &ui};
  TFolderWatcher watch;
  files.Settings() = TAppSettings::Read(store);
  EXPECT_EQ(files.Settings().RatingServiceUrl, "http://127.0.0.1:8470");
}

}  // namespace
