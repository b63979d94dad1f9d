// The reference rating server: its refusals, what it keeps and counts, its command line,
// and a bounded load test, all on 127.0.0.1.

#include "Common/U_HttpRequest.h"
#include "U_RatingServer.h"
#include "support/LocalRatingServer.h"
#include "support/RatingLoad.h"
#include "support/TestDatabases.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TReply {
  bool Answered = false;
  int Status = 0;
  QByteArray Body;
};

TReply Get(int port, const QByteArray& target) {
  TReply reply;
  reply.Answered = HttpRequest("http://127.0.0.1:" + QByteArray::number(port) + target,
                               reply.Body, reply.Status);
  return reply;
}

using TParams = std::vector<std::pair<std::string, std::string>>;  // values already encoded

QByteArray Target(const char* path, const TParams& params) {
  QByteArray target(path);
  char separator = '?';
  for (const auto& [key, value] : params) {
    target += separator + QByteArray::fromStdString(key) + '=' + QByteArray::fromStdString(value);
    separator = '&';
  }
  return target;
}

TParams With(TParams params, const std::string& key, const std::string& value) {
  for (auto& [k, v] : params)
    if (k == key) v = value;
  return params;
}
TParams Without(TParams params, const std::string& key) {
  std::erase_if(params, [&](const auto& p) { return p.first == key; });
  return params;
}
TParams Plus(TParams params, const std::string& key, const std::string& value) {
  params.emplace_back(key, value);
  return params;
}

std::string Enc(const QString& text) { return QUrl::toPercentEncoding(text).toStdString(); }

const TParams kVote = {{"userid", "ann%40example.org"}, {"imgid", "STUDIO%7C%2Fp%2Fa.jpg"},
                       {"computerid", "STUDIO"},         {"groupid", "STUDIO%2F%2Fp%2F"},
                       {"webstorage", ""},               {"rate", "1"},
                       {"from", "VelkoraTessix"},        {"v", "1.0.0.0"}};
const TParams kStats = {{"who", "ann%40example.org"}, {"what", "STUDIO%2F%2Fp%2F"}, {"v", "1.0.0.0"}};
const TParams kAlbum = {{"groupname", "STUDIO%2F%2Fp%2F"},
                        {"type", "Dropbox"},
                        {"exturl", "https%3A%2F%2Fwww.dropbox.com%2Fsh%2Fx"},
                        {"description", "Summer%202023"}};

// pictureName -> {votes.me, rates.me, votes.all, rates.all}
std::map<QString, std::vector<qint64>> Counters(const QByteArray& body) {
  std::map<QString, std::vector<qint64>> result;
  const QJsonArray pictures = QJsonDocument::fromJson(body).object().value("pictures").toArray();
  for (const QJsonValue& element : pictures) {
    const QJsonObject o = element.toObject();
    const QJsonObject votes = o.value("votes").toObject();
    const QJsonObject rates = o.value("rates").toObject();
    result[o.value("pictureName").toString()] = {
        votes.value("me").toInteger(), rates.value("me").toInteger(),
        votes.value("all").toInteger(), rates.value("all").toInteger()};
  }
  return result;
}

TEST(RatingServer, RefusesEveryBadParameterWithStatus400AndAnErrorBody) {
  TLocalRatingServer server;
  ASSERT_TRUE(server.Running()) << server.Error().toStdString();
  const std::string longText(3000, 'x');

  struct Case {
    const char* what;
    const char* path;
    TParams params;
  };
  const std::vector<Case> cases = {
      {"no userid", "/rate2.php", Without(kVote, "userid")},
      {"userid without @", "/rate2.php", With(kVote, "userid", "annexample.org")},
      {"userid with two @", "/rate2.php", With(kVote, "userid", "a%40b%40example.org")},
      {"userid with a blank", "/rate2.php", With(kVote, "userid", "ann%20x%40example.org")},
      {"userid too long", "/rate2.php", With(kVote, "userid", std::string(300, 'a') + "%40x.org")},
      {"no imgid", "/rate2.php", Without(kVote, "imgid")},
      {"imgid of another computer", "/rate2.php", With(kVote, "imgid", "OTHER%7C%2Fp%2Fa.jpg")},
      {"imgid without a path", "/rate2.php", With(kVote, "imgid", "STUDIO%7C")},
      {"computerid with /", "/rate2.php", With(kVote, "computerid", "ST%2FUDIO")},
      {"empty groupid", "/rate2.php", With(kVote, "groupid", "")},
      {"groupid too long", "/rate2.php", With(kVote, "groupid", longText)},
      {"groupid not UTF-8", "/rate2.php", With(kVote, "groupid", "%FF%FE")},
      {"groupid with a line break", "/rate2.php", With(kVote, "groupid", "a%0Ab")},
      {"rate not a number", "/rate2.php", With(kVote, "rate", "abc")},
      {"rate with a fraction", "/rate2.php", With(kVote, "rate", "1.5")},
      {"rate above the range", "/rate2.php", With(kVote, "rate", "1001")},
      {"rate below the range", "/rate2.php", With(kVote, "rate", "-1001")},
      {"rate empty", "/rate2.php", With(kVote, "rate", "")},
      {"rate with a blank", "/rate2.php", With(kVote, "rate", "%201")},
      {"rate given twice", "/rate2.php", Plus(kVote, "rate", "5")},
      {"webstorage not a web address", "/rate2.php",
       With(kVote, "webstorage", "javascript%3Aalert(1)")},
      {"webstorage an address without its scheme", "/rate2.php", With(kVote, "webstorage", "%2F%2Fevil.example")},
      {"v not a version", "/rate2.php", With(kVote, "v", "1%3Bdrop")},
      {"change neither 0 nor 1", "/rate2.php", Plus(kVote, "change", "2")},
      {"change given twice", "/rate2.php", Plus(Plus(kVote, "change", "1"), "change", "0")},
      {"from too long", "/rate2.php", With(kVote, "from", std::string(100, 'f'))},
      {"who not an address", "/v2/velkora_retriever.php", With(kStats, "who", "bob")},
      {"no what", "/v2/velkora_retriever.php", Without(kStats, "what")},
      {"empty what", "/v2/velkora_retriever.php", With(kStats, "what", "")},
      {"no groupname", "/setalbuminfo.php", Without(kAlbum, "groupname")},
      {"no type", "/setalbuminfo.php", Without(kAlbum, "type")},
      {"exturl not a web address", "/setalbuminfo.php", With(kAlbum, "exturl", "ftp%3A%2F%2Fx")},
      {"description too long", "/setalbuminfo.php", With(kAlbum, "description", longText)},
  };
  // The viewer's own request refuses queries as long as some of these; a plain client
  // sends the targets exactly as written.
  httplib::Client raw("127.0.0.1", server.Port());
  raw.set_url_encode(false);
  for (const Case& c : cases) {
    const auto reply = raw.Get(Target(c.path, c.params).toStdString());
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->status, 400) << c.what;
    EXPECT_TRUE(reply->body.starts_with("error: ")) << c.what << ": " << reply->body;
  }

  // The unchanged requests pass, so each refusal above is the changed parameter's.
  EXPECT_EQ(Get(server.Port(), Target("/rate2.php", kVote)).Status, 200);
  EXPECT_EQ(Get(server.Port(), Target("/setalbuminfo.php", kAlbum)).Body, "success");
  // Asking before the user has an address is allowed.
  EXPECT_EQ(Get(server.Port(), Target("/v2/velkora_retriever.php", With(kStats, "who", ""))).Status,
            200);
  const TReply stats = Get(server.Port(), Target("/v2/velkora_retriever.php", kStats));
  ASSERT_EQ(stats.Status, 200);
  EXPECT_EQ(Counters(stats.Body),
            (std::map<QString, std::vector<qint64>>{{"STUDIO//p//STUDIO|/p/a.jpg", {1, 1, 1, 1}}}));
  // Where an upload put the picture in the storage counts as well as a web address.
  EXPECT_EQ(Get(server.Port(), Target("/rate2.php", With(kVote, "webstorage", "%2FTrip%2Fa.jpg"))).Status, 200);

  // The library's own refusals speak the same language.
  const TReply unknown = Get(server.Port(), "/rate2Xphp?" + Target("", kVote).mid(1));
  EXPECT_EQ(unknown.Status, 404);
  EXPECT_EQ(unknown.Body, "error: not found");
  const auto huge = raw.Get("/rate2.php?userid=" + std::string(20000, 'a'));
  ASSERT_TRUE(huge);
  EXPECT_GE(huge->status, 400);
  EXPECT_TRUE(huge->body.starts_with("error: ")) << huge->body;
  const auto big = raw.Post("/rate2.php", std::string(100000, 'x'), "text/plain");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_TRUE(big->body.starts_with("error: ")) << big->body;
}

// The tests that depend on the store run on both: a SQLite file and a PostgreSQL database.
class RatingStore : public ::testing::TestWithParam<TDatabaseKind> {
protected:
  QTemporaryDir dir;
  std::string Location(const QString& sqliteName = {}) {
    if (GetParam() == TDatabaseKind::Sqlite && !sqliteName.isEmpty())
      return dir.filePath(sqliteName).toStdString();
    QString error;
    const QString location = NewDatabaseLocation(GetParam(), dir, error);
    EXPECT_FALSE(location.isEmpty()) << error.toStdString();
    return location.toStdString();
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, RatingStore,
                         ::testing::Values(TDatabaseKind::Sqlite, TDatabaseKind::Postgres),
                         TDatabaseKindTestName());

TEST_P(RatingStore, KeepsAwkwardTextLiterallyAndCountsPerUserAndGroupAcrossRestarts) {
  KeepTrafficLocal();
  const std::string db = Location("nested/ratings.sqlite");
  const QString group = QStringLiteral("STUDIO//p/");
  const QString awkward = QStringLiteral("STUDIO|/p/it's \"q\" \\ 100%; DROP TABLE votes;--.jpg");
  const auto vote = [&](int port, const QString& user, const QString& imgid, const QString& grp,
                        int rate) {
    return Get(port, Target("/rate2.php", With(With(With(With(kVote, "userid", Enc(user)),
                                                           "imgid", Enc(imgid)),
                                                      "groupid", Enc(grp)),
                                                 "rate", std::to_string(rate))))
        .Status;
  };
  const auto stats = [&](int port, const QString& who) {
    return Counters(Get(port, Target("/v2/velkora_retriever.php",
                                     With(With(kStats, "who", Enc(who)), "what", Enc(group))))
                        .Body);
  };
  {
    TRatingServer server;
    std::string error;
    ASSERT_TRUE(server.Open(db, error)) << error;
    ASSERT_GT(server.Bind("127.0.0.1", 0), 0);
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(vote(server.Port(), "ann@example.org", awkward, group, 2), 200);
    EXPECT_EQ(vote(server.Port(), "ann@example.org", awkward, group, -1), 200);
    EXPECT_EQ(vote(server.Port(), "bob@example.org", awkward, group, 5), 200);
    EXPECT_EQ(vote(server.Port(), "ann@example.org", "STUDIO|/q/a.jpg", "STUDIO//q/", 3), 200);
  }
  if (GetParam() == TDatabaseKind::Sqlite) {
    // The folder was made private to the user, the file readable by the user only.
    EXPECT_EQ(QFileInfo(dir.filePath("nested")).permissions() & 0x0077, 0);
    struct stat info {};
    ASSERT_EQ(::stat(db.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }

  TRatingServer again;
  std::string error;
  ASSERT_TRUE(again.Open(db, error)) << error;
  ASSERT_GT(again.Bind("127.0.0.1", 0), 0);
  ASSERT_TRUE(again.Start());
  const QString name = group + "/" + awkward;
  // Addresses match without regard to case; the other folder's vote is not counted here.
  EXPECT_EQ(stats(again.Port(), "ANN@Example.org"),
            (std::map<QString, std::vector<qint64>>{{name, {2, 1, 3, 6}}}));
  EXPECT_EQ(stats(again.Port(), ""), (std::map<QString, std::vector<qint64>>{{name, {0, 0, 3, 6}}}));
}

// A change of a vote moves the user's rating and the sum, never the number of votes; a
// change without a vote to change is the vote. A database of the first version keeps
// each of its rows as a vote.
TEST_P(RatingStore, ChangesMoveTheExistingVoteAndOldDatabasesKeepTheirVotes) {
  KeepTrafficLocal();
  const std::string db = Location("ratings.sqlite");
  // The first version's tables, with one vote of ann's, as they were made then.
  const QString firstVersion =
      GetParam() == TDatabaseKind::Sqlite
          ? "PRAGMA journal_mode=WAL;"
            "CREATE TABLE votes(id INTEGER PRIMARY KEY, userid TEXT NOT NULL,"
            " imgid TEXT NOT NULL, computerid TEXT NOT NULL, groupid TEXT NOT NULL,"
            " webstorage TEXT NOT NULL, rate INTEGER NOT NULL, client TEXT NOT NULL,"
            " version TEXT NOT NULL, created TEXT NOT NULL);"
            "CREATE INDEX votes_by_group ON votes(groupid, imgid);"
            "CREATE TABLE albums(groupname TEXT PRIMARY KEY, type TEXT NOT NULL,"
            " exturl TEXT NOT NULL, description TEXT NOT NULL, updated TEXT NOT NULL);"
            "INSERT INTO votes VALUES(1, 'ann@example.org', 'STUDIO|/p/a.jpg', 'STUDIO',"
            " 'STUDIO//p/', '', 1, 'VelkoraTessix', '1.0.0.0', '2020-01-01T00:00:00Z');"
            "PRAGMA user_version=1;"
          : "CREATE TABLE velkora_schema(version INTEGER NOT NULL);"
            "INSERT INTO velkora_schema VALUES(1);"
            "CREATE TABLE votes(id BIGSERIAL PRIMARY KEY, userid TEXT COLLATE \"C\" NOT NULL,"
            " imgid TEXT COLLATE \"C\" NOT NULL, computerid TEXT NOT NULL,"
            " groupid TEXT COLLATE \"C\" NOT NULL, webstorage TEXT NOT NULL, rate INTEGER NOT NULL,"
            " client TEXT NOT NULL, version TEXT NOT NULL, created TIMESTAMPTZ NOT NULL DEFAULT now());"
            "CREATE INDEX votes_by_group ON votes(groupid, imgid);"
            "CREATE TABLE albums(groupname TEXT PRIMARY KEY, type TEXT NOT NULL, exturl TEXT NOT NULL,"
            " description TEXT NOT NULL, updated TIMESTAMPTZ NOT NULL DEFAULT now());"
            "INSERT INTO votes(userid, imgid, computerid, groupid, webstorage, rate, client, version)"
            " VALUES('ann@example.org', 'STUDIO|/p/a.jpg', 'STUDIO', 'STUDIO//p/', '', 1,"
            " 'VelkoraTessix', '1.0.0.0');";
  QString sqlError;
  ASSERT_TRUE(ExecuteSql(QString::fromStdString(db), firstVersion, sqlError)) << sqlError.toStdString();
  TRatingServer server;
  std::string error;
  ASSERT_TRUE(server.Open(db, error)) << error;
  ASSERT_GT(server.Bind("127.0.0.1", 0), 0);
  ASSERT_TRUE(server.Start());
  const auto send = [&](const TParams& params) { return Get(server.Port(), Target("/rate2.php", params)).Status; };
  const auto counters = [&](const std::string& who) {
    return Counters(
        Get(server.Port(), Target("/v2/velkora_retriever.php", With(kStats, "who", who))).Body);
  };
  const TParams change = Plus(kVote, "change", "1");
  const QString a = "STUDIO//p//STUDIO|/p/a.jpg";
  const QString b = "STUDIO//p//STUDIO|/p/b.jpg";
  using TTable = std::map<QString, std::vector<qint64>>;

  EXPECT_EQ(counters("ann%40example.org"), (TTable{{a, {1, 1, 1, 1}}}));
  // ann re-rates her vote from 1 to 3 (the user compared as the counters compare it).
  EXPECT_EQ(send(With(With(change, "rate", "2"), "userid", "ANN%40example.org")), 200);
  EXPECT_EQ(counters("ann%40example.org"), (TTable{{a, {1, 3, 1, 3}}}));
  // "change=0" is a new vote, as is a request without the key.
  EXPECT_EQ(send(With(Plus(kVote, "change", "0"), "rate", "-1")), 200);
  EXPECT_EQ(counters("ann%40example.org"), (TTable{{a, {2, 2, 2, 2}}}));
  // bob has no vote on the picture: his change is his vote.
  EXPECT_EQ(send(With(With(change, "userid", "bob%40example.org"), "rate", "4")), 200);
  EXPECT_EQ(counters("bob%40example.org"), (TTable{{a, {1, 4, 3, 6}}}));
  // ann's vote on a is no vote on b.
  EXPECT_EQ(send(With(With(change, "imgid", "STUDIO%7C%2Fp%2Fb.jpg"), "rate", "5")), 200);
  EXPECT_EQ(counters("ann%40example.org"), (TTable{{a, {2, 2, 3, 6}}, {b, {1, 5, 1, 5}}}));

  // A request sent again after its answer was lost (the same id) is stored once, a vote as
  // a change; another id is another vote. The upgraded tables take the ids too.
  const TParams carol = With(Plus(kVote, "reqid", "0f8fad5b-d9cb-469f-a165-70867728950e"), "userid",
                             "carol%40example.org");
  EXPECT_EQ(send(carol), 200);
  EXPECT_EQ(send(carol), 200);
  EXPECT_EQ(counters("carol%40example.org"), (TTable{{a, {1, 1, 4, 7}}, {b, {0, 0, 1, 5}}}));
  const TParams carolChange = With(With(Plus(carol, "change", "1"), "reqid", "7c9e6679-7425-40de-944b-e07fc1f90ae7"),
                                   "rate", "2");
  EXPECT_EQ(send(carolChange), 200);
  EXPECT_EQ(send(carolChange), 200);
  EXPECT_EQ(counters("carol%40example.org"), (TTable{{a, {1, 3, 4, 9}}, {b, {0, 0, 1, 5}}}));
  EXPECT_EQ(send(With(carol, "reqid", "e4eaaaf2-d142-11e1-b3e4-080027620cdd")), 200);
  EXPECT_EQ(counters("carol%40example.org"), (TTable{{a, {2, 4, 5, 10}}, {b, {0, 0, 1, 5}}}));
  EXPECT_EQ(send(With(carol, "reqid", "not-an-id!")), 400);

  // The file is of the new version now, and is opened again as such.
  server.Stop();
  TRatingServer again;
  ASSERT_TRUE(again.Open(db, error)) << error;
}

// Server processes sharing a store start at the same moment: one creates the tables, the
// others find them. A store made by a newer server is refused, its rows untouched.
TEST_P(RatingStore, ServersOpeningAtOnceShareOneSchemaAndANewerOneIsRefused) {
  const std::string db = Location("ratings.sqlite");
  constexpr int kServers = 4;
  std::vector<std::unique_ptr<TRatingServer>> servers;
  std::vector<std::string> errors(kServers);
  std::vector<char> opened(kServers, 0);
  for (int i = 0; i < kServers; ++i) servers.push_back(std::make_unique<TRatingServer>());
  {
    std::vector<std::thread> openers;
    for (int i = 0; i < kServers; ++i)
      openers.emplace_back([&, i] { opened[i] = servers[i]->Open(db, errors[i]); });
    for (std::thread& t : openers) t.join();
  }
  for (int i = 0; i < kServers; ++i) EXPECT_TRUE(opened[i]) << errors[i];
  servers.clear();

  const QString location = QString::fromStdString(db);
  QString sqlError;
  ASSERT_TRUE(ExecuteSql(location,
                         GetParam() == TDatabaseKind::Sqlite ? "PRAGMA user_version=99"
                                                             : "UPDATE velkora_schema SET version = 99",
                         sqlError))
      << sqlError.toStdString();
  TRatingServer newer;
  std::string error;
  EXPECT_FALSE(newer.Open(db, error));
  EXPECT_NE(error.find("newer server"), std::string::npos) << error;
  EXPECT_FALSE(newer.Start());  // nothing is served without a store
}

// Re-ratings of a picture the user never voted on, arriving at once at two servers of one
// store: the first is the vote, every other one a change of it.
TEST_P(RatingStore, ChangesArrivingAtOnceAtTwoServersMakeOneVote) {
  KeepTrafficLocal();
  const std::string db = Location("ratings.sqlite");
  TRatingServer first, second;
  std::string error;
  ASSERT_TRUE(first.Open(db, error)) << error;
  ASSERT_TRUE(second.Open(db, error)) << error;
  ASSERT_GT(first.Bind("127.0.0.1", 0), 0);
  ASSERT_GT(second.Bind("127.0.0.1", 0), 0);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  // Rounds of changes released together, each round on a picture of its own.
  constexpr int kRounds = 8;
  constexpr int kChanges = 16;
  std::vector<int> statuses(kRounds * kChanges);
  for (int round = 0; round < kRounds; ++round) {
    std::latch go(kChanges);
    std::vector<std::thread> senders;
    for (int i = 0; i < kChanges; ++i)
      senders.emplace_back([&, round, i] {
        const int port = i % 2 ? first.Port() : second.Port();
        const QByteArray target = Target(
            "/rate2.php", Plus(With(With(kVote, "rate", "2"), "imgid", "STUDIO%7C%2Fp%2F" + std::to_string(round)),
                               "change", "1"));
        go.arrive_and_wait();
        statuses[round * kChanges + i] = Get(port, target).Status;
      });
    for (std::thread& t : senders) t.join();
  }
  for (int status : statuses) EXPECT_EQ(status, 200);
  // Compared as text, so that a failure reads well.
  const auto describe = [](const std::map<QString, std::vector<qint64>>& table) {
    std::string text;
    for (const auto& [name, values] : table) {
      text += name.toStdString() + ":";
      for (qint64 value : values) text += " " + std::to_string(value);
      text += "\n";
    }
    return text;
  };
  std::map<QString, std::vector<qint64>> expected;
  for (int round = 0; round < kRounds; ++round)
    expected[QStringLiteral("STUDIO//p//STUDIO|/p/%1").arg(round)] = {1, 2 * kChanges, 1, 2 * kChanges};
  EXPECT_EQ(describe(Counters(Get(first.Port(), Target("/v2/velkora_retriever.php", kStats)).Body)),
            describe(expected));
}

TEST(RatingServer, CommandLineOptions) {
  struct Case {
    std::vector<std::string> args;
    TArgsResult result;
    std::string host;
    int port;
    std::string db;
    int threads;
  };
  const std::vector<Case> cases = {
      {{}, TArgsResult::Run, "127.0.0.1", 8470, "", 16},
      {{"--listen", "127.0.0.1:9000", "--db", "/tmp/r.db"}, TArgsResult::Run, "127.0.0.1", 9000,
       "/tmp/r.db", 16},
      {{"--listen=[::1]:0", "--threads=4", "--verbose"}, TArgsResult::Run, "::1", 0, "", 4},
      {{"--help"}, TArgsResult::Help, "127.0.0.1", 8470, "", 16},
      {{"--listen", "127.0.0.1"}, TArgsResult::Error, "", 0, "", 0},
      {{"--listen", "127.0.0.1:70000"}, TArgsResult::Error, "", 0, "", 0},
      {{"--listen", "::1:80"}, TArgsResult::Error, "", 0, "", 0},
      {{"--db"}, TArgsResult::Error, "", 0, "", 0},
      {{"--threads", "0"}, TArgsResult::Error, "", 0, "", 0},
      {{"--port", "1"}, TArgsResult::Error, "", 0, "", 0},
  };
  for (const Case& c : cases) {
    TRatingServerOptions options;
    std::string error;
    const TArgsResult result = ParseRatingServerArgs(c.args, options, error);
    const std::string line = c.args.empty() ? "(none)" : c.args[0];
    ASSERT_EQ(result, c.result) << line;
    if (result == TArgsResult::Error) {
      EXPECT_FALSE(error.empty()) << line;
      continue;
    }
    EXPECT_EQ(options.Host, c.host) << line;
    EXPECT_EQ(options.Port, c.port) << line;
    EXPECT_EQ(options.DatabasePath, c.db) << line;
    EXPECT_EQ(options.Threads, c.threads) << line;
  }
}

// The executable as a user starts it: it says where it listens, serves, and stops cleanly.
TEST(RatingServerExecutable, ServesUntilTerminatedAndKeepsItsDatabaseInTheDataFolder) {
  KeepTrafficLocal();
  QTemporaryDir data;
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_DATA_HOME", data.path());
  process.setProcessEnvironment(environment);
  process.start(VELKORA_RATING_SERVER_EXE, {"--listen", "127.0.0.1:0"});
  ASSERT_TRUE(process.waitForStarted(5000));
  ASSERT_TRUE(process.waitForReadyRead(10000)) << process.readAllStandardError().toStdString();
  const QString banner = QString::fromUtf8(process.readLine());
  const auto match =
      QRegularExpression(R"(listening on http://127\.0\.0\.1:(\d+) \(database (.*)\))").match(banner);
  ASSERT_TRUE(match.hasMatch()) << banner.toStdString();
  const int port = match.captured(1).toInt();
  const QString expectedDb = data.path() + "/Zemaworks/VelkoraRatingServer/ratings.sqlite";
  EXPECT_EQ(match.captured(2), expectedDb);

  EXPECT_EQ(Get(port, Target("/rate2.php", kVote)).Status, 200);
  EXPECT_EQ(Counters(Get(port, Target("/v2/velkora_retriever.php", kStats)).Body).size(), 1u);
  EXPECT_TRUE(QFileInfo::exists(expectedDb));

  process.terminate();  // SIGTERM
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_TRUE(process.readAllStandardOutput().contains("stopped"));
}

// On PostgreSQL the address is shown without its password, also when the database is
// refused; the votes land in the database.
TEST(RatingServerExecutable, ServesAPostgresDatabaseAndNeverShowsItsPassword) {
  KeepTrafficLocal();
  QTemporaryDir dir;
  QString error;
  const QString database = NewDatabaseLocation(TDatabaseKind::Postgres, dir, error);
  ASSERT_FALSE(database.isEmpty()) << error.toStdString();
  // The test cluster trusts its socket, so the password is carried and never needed.
  const QString withPassword = QString(database).replace("postgresql:///", "postgresql://velkora:s3cret-Pw@/");
  QProcess process;
  process.start(VELKORA_RATING_SERVER_EXE, {"--listen", "127.0.0.1:0", "--db", withPassword});
  ASSERT_TRUE(process.waitForStarted(5000));
  ASSERT_TRUE(process.waitForReadyRead(10000)) << process.readAllStandardError().toStdString();
  const QString banner = QString::fromUtf8(process.readLine());
  const auto match = QRegularExpression(R"(listening on http://127\.0\.0\.1:(\d+) \(database (.*)\))").match(banner);
  ASSERT_TRUE(match.hasMatch()) << banner.toStdString();
  EXPECT_TRUE(match.captured(2).startsWith("postgresql://velkora@")) << banner.toStdString();
  EXPECT_FALSE(banner.contains("s3cret")) << banner.toStdString();
  const int port = match.captured(1).toInt();
  EXPECT_EQ(Get(port, Target("/rate2.php", kVote)).Status, 200);
  process.terminate();
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(QueryRows(database, "SELECT userid, rate FROM votes"), (QList<QStringList>{{"ann@example.org", "1"}}));

  // A second server on the same database starts as quietly as the first: its banner alone.
  QProcess second;
  second.start(VELKORA_RATING_SERVER_EXE, {"--listen", "127.0.0.1:0", "--db", database});
  ASSERT_TRUE(second.waitForStarted(5000));
  ASSERT_TRUE(second.waitForReadyRead(10000)) << second.readAllStandardError().toStdString();
  second.terminate();
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second.readAllStandardError(), "");

  // A database that does not exist: refused, and the password still not shown.
  QProcess refused;
  refused.start(VELKORA_RATING_SERVER_EXE,
                {"--listen", "127.0.0.1:0", "--db", QString(withPassword).replace("ratings_", "missing_")});
  ASSERT_TRUE(refused.waitForFinished(20000));
  EXPECT_EQ(refused.exitCode(), 1);
  const QString message = QString::fromUtf8(refused.readAllStandardError());
  EXPECT_TRUE(message.contains("cannot connect to the database")) << message.toStdString();
  EXPECT_FALSE(message.contains("s3cret")) << message.toStdString();
}

TEST(RatingServerExecutable, RefusesBadArgumentsAndAPortAlreadyServed) {
  QTemporaryDir dir;
  QProcess bad;
  bad.start(VELKORA_RATING_SERVER_EXE, {"--listen", "nowhere"});
  ASSERT_TRUE(bad.waitForFinished(10000));
  EXPECT_EQ(bad.exitCode(), 2);
  EXPECT_TRUE(bad.readAllStandardError().contains("Usage: velkora-rating-server"));

  // A port another server already serves is not shared: the second one must not start
  // and quietly take half of the first one's requests.
  TLocalRatingServer first;
  ASSERT_TRUE(first.Running()) << first.Error().toStdString();
  QProcess busy;
  busy.start(VELKORA_RATING_SERVER_EXE,
             {"--listen", QStringLiteral("127.0.0.1:%1").arg(first.Port()), "--db",
              dir.filePath("r.sqlite")});
  ASSERT_TRUE(busy.waitForFinished(10000));
  EXPECT_EQ(busy.exitCode(), 1);
  EXPECT_TRUE(busy.readAllStandardError().contains("cannot listen"));
}

// Many viewers voting and fetching at once, on either store: no request may fail and no
// acknowledged vote may be lost or counted twice. Bounded in time and in count;
// VELKORA_LOAD_SECONDS changes the duration (at most 300 s). The load-test script runs
// the same with two server processes on one PostgreSQL database.
TEST_P(RatingStore, ConcurrentClientsLoseNoVote) {
  TLocalRatingServer server(GetParam());
  ASSERT_TRUE(server.Running()) << server.Error().toStdString();
  TRatingLoadOptions options;
  options.BaseUrls = {server.BaseUrl()};
  options.Seconds = 20;
  if (const char* env = std::getenv("VELKORA_LOAD_SECONDS")) options.Seconds = std::clamp(std::atoi(env), 1, 300);
  const TRatingLoadReport report = RunRatingLoad(options);
  std::cout << "[ load     ] " << DatabaseKindName(GetParam()) << ": " << report.Summary().toStdString()
            << std::endl;
  EXPECT_TRUE(report.Passed()) << report.FirstFailure.toStdString();
}

}  // namespace
