/*
 * Stores votes, album information and usage events in one SQLite file, and counts a group's votes
 * per picture. Open makes the folder and file private to the user when missing, then Prepare
 * switches the writer connection to WAL with full sync and brings the schema to version 3 in one
 * immediate transaction. Every write goes through that single writer connection under fWriteLock.
 * Counter reads borrow a connection from a pool of idle readers, or open a new one, and
 * TReaderLease hands it back when the read ends. Open must succeed first; until then every other
 * call reports "the database is not open".
 */
#include "U_SqliteRatingDatabase.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

// Each connection waits this long for a lock held by another connection before failing, and
// Prepare retries the switch to WAL for the same time.
constexpr int kBusyTimeoutMs = 10000;
// 1: every row a vote. 2: rows tell a change of a vote from a new vote (is_change).
// 3: the viewer's request id, stored once.
constexpr int kSchemaVersion = 3;

// IF NOT EXISTS lets this run on every open, on fresh and upgraded files alike.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS votes(
  id INTEGER PRIMARY KEY,
  userid TEXT NOT NULL,
  imgid TEXT NOT NULL,
  computerid TEXT NOT NULL,
  groupid TEXT NOT NULL,
  webstorage TEXT NOT NULL,
  rate INTEGER NOT NULL,
  client TEXT NOT NULL,
  version TEXT NOT NULL,
  created TEXT NOT NULL,
  is_change INTEGER NOT NULL DEFAULT 0,
  request_id TEXT
);
CREATE INDEX IF NOT EXISTS votes_by_group ON votes(groupid, imgid);
CREATE UNIQUE INDEX IF NOT EXISTS votes_by_request ON votes(request_id);
CREATE TABLE IF NOT EXISTS albums(
  groupname TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  exturl TEXT NOT NULL,
  description TEXT NOT NULL,
  updated TEXT NOT NULL
);
)sql";

// The usage statistics, kept apart from the votes; added to older files as they open.
const char* const kEventsSchema = R"sql(
CREATE TABLE IF NOT EXISTS usage_events(
  id INTEGER PRIMARY KEY,
  category TEXT NOT NULL,
  action TEXT NOT NULL,
  label TEXT NOT NULL,
  value INTEGER NOT NULL,
  language TEXT NOT NULL,
  received TEXT NOT NULL
);
)sql";

// The receive time comes from the database's clock, in UTC with milliseconds.
const char* const kInsertEvent =
    "INSERT INTO usage_events(category, action, label, value, language, received)"
    " VALUES(?1, ?2, ?3, ?4, ?5, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";

// A version 1 file keeps its rows, each of them a new vote.
const char* const kUpgradeFrom1 =
    "ALTER TABLE votes ADD COLUMN is_change INTEGER NOT NULL DEFAULT 0";
// Older rows have no request id; NULLs never clash in the unique index.
const char* const kUpgradeFrom2 = "ALTER TABLE votes ADD COLUMN request_id TEXT";

// A repeated request id inserts nothing and the step still ends with SQLITE_DONE, so a retried
// request is acknowledged without a second row.
const char* const kInsertVote =
    "INSERT INTO votes(userid, imgid, computerid, groupid, webstorage, rate, client, version,"
    " created, is_change, request_id) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8,"
    " strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?9, ?10) ON CONFLICT(request_id) DO NOTHING";

// The same user and the same picture: users as the counters compare them.
const char* const kHasVote =
    "SELECT 1 FROM votes WHERE groupid = ?1 AND imgid = ?2 AND userid = ?3 COLLATE NOCASE"
    " AND is_change = 0 LIMIT 1";

// Per picture: the new votes of user ?1, that user's summed rates including changes, everyone's
// new votes, and all rates summed. Example: rows for img1 (A, new, 3), (a, change, 2), (B, new, 4)
// with ?1 = "A" give 1, 5, 2, 9.
const char* const kGroupCounters =
    "SELECT imgid,"
    " SUM(CASE WHEN userid = ?1 COLLATE NOCASE AND is_change = 0 THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN userid = ?1 COLLATE NOCASE THEN rate ELSE 0 END),"
    " SUM(CASE WHEN is_change = 0 THEN 1 ELSE 0 END), SUM(rate)"
    " FROM votes WHERE groupid = ?2 GROUP BY imgid ORDER BY imgid";

// A second call for the same groupname replaces every field and the updated time.
const char* const kSetAlbum =
    "INSERT INTO albums(groupname, type, exturl, description, updated)"
    " VALUES(?1, ?2, ?3, ?4, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))"
    " ON CONFLICT(groupname) DO UPDATE SET type = excluded.type, exturl = excluded.exturl,"
    " description = excluded.description, updated = excluded.updated";

// Owns one prepared statement and finalizes it when destroyed; a failed prepare is kept in
// fResult, so callers check Prepared before use.
class TStatement {
public:
  TStatement(sqlite3* db, const char* sql) {
    fResult = sqlite3_prepare_v2(db, sql, -1, &fStmt, nullptr);
  }
  ~TStatement() { sqlite3_finalize(fStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  bool Prepared() const { return fResult == SQLITE_OK && fStmt != nullptr; }
  sqlite3_stmt* get() const { return fStmt; }
  // Ends the statement's read of the database, so that its transaction can commit.
  void Reset() { sqlite3_reset(fStmt); }
  bool Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away right after binding.
    return sqlite3_bind_text(fStmt, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool Bind(int index, int value) { return sqlite3_bind_int(fStmt, index, value) == SQLITE_OK; }
  // An empty text as NULL.
  bool BindOrNull(int index, const std::string& text) {
    return text.empty() ? sqlite3_bind_null(fStmt, index) == SQLITE_OK : Bind(index, text);
  }

private:
  sqlite3_stmt* fStmt = nullptr;
  int fResult = SQLITE_ERROR;
};

std::string Message(sqlite3* db, const char* what) {
  // sqlite3_open_v2 can leave the handle null when it runs out of memory, and then there is no
  // handle to ask for a message.
  return std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

sqlite3* OpenConnection(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  // Each connection serves one thread at a time, so SQLite's own locking is not needed.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  // A failed open can still return a handle, which must be closed.
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = Message(db, "cannot open the database");
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  // The message from sqlite3_exec is SQLite's memory and is freed with sqlite3_free.
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = std::string("database error: ") + (message ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  return false;
}

bool QueryText(sqlite3* db, const char* sql, std::string& result, std::string& error) {
  TStatement statement(db, sql);
  // A statement that yields no row counts as a failure; a NULL first column gives an empty result.
  if (!statement.Prepared() || sqlite3_step(statement.get()) != SQLITE_ROW) {
    error = Message(db, sql);
    return false;
  }
  const unsigned char* text = sqlite3_column_text(statement.get(), 0);
  result = text ? reinterpret_cast<const char*>(text) : "";
  return true;
}

// WAL mode, durability and the tables, on the writer connection.
bool Prepare(sqlite3* db, std::string& error) {
  // Switching to WAL takes the file exclusively; SQLite answers SQLITE_BUSY at once, without
  // the busy handler, when another server opening the same file holds it at that moment.
  std::string mode;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  while (!QueryText(db, "PRAGMA journal_mode=WAL", mode, error)) {
    // Only SQLITE_BUSY is retried, every 5 ms, until the deadline; any other error ends Prepare at
    // once.
    if (sqlite3_errcode(db) != SQLITE_BUSY || std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (mode != "wal") {
    error = "the database cannot use WAL mode (journal mode " + mode + ")";
    return false;
  }
  // An acknowledged vote must survive a crash of the machine, not only of the server.
  if (!Exec(db, "PRAGMA synchronous=FULL", error)) return false;

  std::string version;
  if (!QueryText(db, "PRAGMA user_version", version, error)) return false;
  // A fresh file reports 0.
  const long made = std::strtol(version.c_str(), nullptr, 10);
  if (made > kSchemaVersion) {
    error = "the database was made by a newer server";
    return false;
  }
  // Taking the write lock first keeps two servers opening the same older file from both running
  // the upgrade, and a failed step leaves no half-made schema.
  if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
  const std::string setVersion = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
  // Version 0 runs only the schema; 1 runs both ALTERs; 2 only the second; 3 neither. The
  // request_id column must exist before kSchema creates its unique index.
  if ((made == 1 && !Exec(db, kUpgradeFrom1, error)) ||
      (made >= 1 && made < 3 && !Exec(db, kUpgradeFrom2, error)) || !Exec(db, kSchema, error) ||
      !Exec(db, kEventsSchema, error) || !Exec(db, setVersion.c_str(), error)) {
    std::string ignored;
    Exec(db, "ROLLBACK", ignored);
    return false;
  }
  return Exec(db, "COMMIT", error);
}

}  // namespace

// Only idle readers are in the list; a leased connection is not closed here.
TSqliteRatingDatabase::~TSqliteRatingDatabase() {
  for (sqlite3* db : fIdleReaders) sqlite3_close(db);
  sqlite3_close(fWriter);
}

bool TSqliteRatingDatabase::Open(const std::string& path, std::string& error) {
  if (fWriter != nullptr) {
    error = "the database is already open";
    return false;
  }
  // The folder is made when missing, private to the user like the file.
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // create_directories can make several levels; only the last gets owner_all, and an existing
  // folder keeps its mode.
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      error = "cannot create " + folder.string() + ": " + ec.message();
      return false;
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  // Checked before opening, since opening creates the file.
  const bool existed = std::filesystem::exists(std::filesystem::path(path), ec);
  sqlite3* db = OpenConnection(path, error);
  if (db == nullptr) return false;
  // The votes hold mail addresses; SQLite gives its WAL and index files the same mode.
  if (!existed) ::chmod(path.c_str(), 0600);
  if (!Prepare(db, error)) {
    sqlite3_close(db);
    return false;
  }
  // fPath is set last, under the pool lock AcquireReader reads it with, so readers see a path only
  // once the writer and schema are ready.
  fWriter = db;
  const std::lock_guard guard(fPoolLock);
  fPath = path;
  return true;
}

// With Change, the vote is stored as a change only when the user already has a new vote for that
// picture in the group, else as a new vote; without Change it is a new vote in its own autocommit
// statement.
bool TSqliteRatingDatabase::AddVote(const TVote& vote, std::string& error) {
  const std::lock_guard guard(fWriteLock);
  if (fWriter == nullptr) {
    error = "the database is not open";
    return false;
  }
  // The one writer connection and its lock: nothing of this process comes between the look
  // and the insert; the immediate transaction keeps out another process on the same file.
  if (vote.Change && !Exec(fWriter, "BEGIN IMMEDIATE", error)) return false;
  const auto fail = [&](const char* what) {
    error = Message(fWriter, what);
    if (vote.Change) {
      std::string ignored;
      Exec(fWriter, "ROLLBACK", ignored);
    }
    return false;
  };
  bool change = false;
  if (vote.Change) {
    TStatement look(fWriter, kHasVote);
    if (!look.Prepared() || !look.Bind(1, vote.GroupId) || !look.Bind(2, vote.ImgId) ||
        !look.Bind(3, vote.UserId))
      return fail("cannot look for the vote");
    const int step = sqlite3_step(look.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) return fail("cannot look for the vote");
    // SQLITE_DONE means no earlier vote, so the row is stored with is_change 0.
    change = step == SQLITE_ROW;
  }
  TStatement insert(fWriter, kInsertVote);
  const bool bound = insert.Prepared() && insert.Bind(1, vote.UserId) &&
                     insert.Bind(2, vote.ImgId) && insert.Bind(3, vote.ComputerId) &&
                     insert.Bind(4, vote.GroupId) && insert.Bind(5, vote.WebStorage) &&
                     insert.Bind(6, vote.Rate) && insert.Bind(7, vote.From) &&
                     insert.Bind(8, vote.Version) && insert.Bind(9, change ? 1 : 0) &&
                     insert.BindOrNull(10, vote.RequestId);
  // Without Change there is no transaction, so fail rolls back nothing.
  if (!bound || sqlite3_step(insert.get()) != SQLITE_DONE) return fail("cannot store the vote");
  insert.Reset();
  // A failed COMMIT goes through fail, which rolls back and replaces the error with SQLite's
  // message.
  return !vote.Change || Exec(fWriter, "COMMIT", error) || fail("cannot store the vote");
}

bool TSqliteRatingDatabase::SetAlbumInfo(const TAlbumInfo& album, std::string& error) {
  const std::lock_guard guard(fWriteLock);
  if (fWriter == nullptr) {
    error = "the database is not open";
    return false;
  }
  // One statement in autocommit, so no explicit transaction is needed.
  TStatement upsert(fWriter, kSetAlbum);
  const bool bound = upsert.Prepared() && upsert.Bind(1, album.GroupName) &&
                     upsert.Bind(2, album.Type) && upsert.Bind(3, album.ExtUrl) &&
                     upsert.Bind(4, album.Description);
  if (!bound || sqlite3_step(upsert.get()) != SQLITE_DONE) {
    error = Message(fWriter, "cannot store the album information");
    return false;
  }
  return true;
}

bool TSqliteRatingDatabase::AddUsageEvent(const TUsageEvent& event, std::string& error) {
  const std::lock_guard guard(fWriteLock);
  if (fWriter == nullptr) {
    error = "the database is not open";
    return false;
  }
  TStatement insert(fWriter, kInsertEvent);
  const bool bound = insert.Prepared() && insert.Bind(1, event.Category) &&
                     insert.Bind(2, event.Action) && insert.Bind(3, event.Label) &&
                     insert.Bind(4, event.Value) && insert.Bind(5, event.Language);
  if (!bound || sqlite3_step(insert.get()) != SQLITE_DONE) {
    error = Message(fWriter, "cannot store the usage event");
    return false;
  }
  return true;
}

// The pool lock is let go before a new connection is opened, so a slow open holds up no other
// thread. New readers skip Prepare; WAL mode, once set by the writer, stays with the file.
sqlite3* TSqliteRatingDatabase::AcquireReader(std::string& error) {
  {
    const std::lock_guard guard(fPoolLock);
    if (fPath.empty()) {
      error = "the database is not open";
      return nullptr;
    }
    if (!fIdleReaders.empty()) {
      sqlite3* db = fIdleReaders.back();
      fIdleReaders.pop_back();
      return db;
    }
  }
  // The pool grows to the largest number of simultaneous reads and shrinks only at destruction.
  return OpenConnection(fPath, error);
}

void TSqliteRatingDatabase::ReleaseReader(sqlite3* db) {
  const std::lock_guard guard(fPoolLock);
  fIdleReaders.push_back(db);
}

// Returns the connection on every exit of the read, early returns included; a failed acquire
// leaves Db null and nothing is returned.
struct TSqliteRatingDatabase::TReaderLease {
  TSqliteRatingDatabase& Owner;
  sqlite3* Db;
  ~TReaderLease() {
    if (Db != nullptr) Owner.ReleaseReader(Db);
  }
};

bool TSqliteRatingDatabase::GroupCounters(const std::string& who, const std::string& group,
                                    std::vector<TPictureCounters>& counters,
                                    std::string& error) {
  // Cleared first, so every failure leaves the list empty.
  counters.clear();
  const TReaderLease lease{*this, AcquireReader(error)};
  if (lease.Db == nullptr) return false;
  TStatement select(lease.Db, kGroupCounters);
  if (!select.Prepared() || !select.Bind(1, who) || !select.Bind(2, group)) {
    error = Message(lease.Db, "cannot count the votes");
    return false;
  }
  int step;
  while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
    const auto* imgId = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
    counters.push_back({imgId ? imgId : "", sqlite3_column_int64(select.get(), 1),
                        sqlite3_column_int64(select.get(), 2),
                        sqlite3_column_int64(select.get(), 3),
                        sqlite3_column_int64(select.get(), 4)});
  }
  // An error after some rows drops the rows already read.
  if (step != SQLITE_DONE) {
    error = Message(lease.Db, "cannot count the votes");
    counters.clear();
    return false;
  }
  return true;
}
