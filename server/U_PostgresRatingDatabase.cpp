#include "U_PostgresRatingDatabase.h"

#include <libpq-fe.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace {

// The schema's history, one step per version; a database is brought from its version to
// the last one in one transaction. Texts compare and sort byte by byte ("C"), as SQLite
// does, so that both stores answer alike and ASCII letters alone fold for the users.
constexpr std::array<const char*, 3> kSchemaSteps = {
    // 1: every row a vote.
    R"sql(
CREATE TABLE votes(
  id BIGSERIAL PRIMARY KEY,
  userid TEXT COLLATE "C" NOT NULL,
  imgid TEXT COLLATE "C" NOT NULL,
  computerid TEXT NOT NULL,
  groupid TEXT COLLATE "C" NOT NULL,
  webstorage TEXT NOT NULL,
  rate INTEGER NOT NULL,
  client TEXT NOT NULL,
  version TEXT NOT NULL,
  created TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX votes_by_group ON votes(groupid, imgid);
CREATE TABLE albums(
  groupname TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  exturl TEXT NOT NULL,
  description TEXT NOT NULL,
  updated TIMESTAMPTZ NOT NULL DEFAULT now()
);
)sql",
    // 2: rows tell a change of a vote from a new vote; the usage statistics.
    R"sql(
ALTER TABLE votes ADD COLUMN is_change BOOLEAN NOT NULL DEFAULT false;
CREATE TABLE usage_events(
  id BIGSERIAL PRIMARY KEY,
  category TEXT NOT NULL,
  action TEXT NOT NULL,
  label TEXT NOT NULL,
  value INTEGER NOT NULL,
  language TEXT NOT NULL,
  received TIMESTAMPTZ NOT NULL DEFAULT now()
);
)sql",
    // 3: the viewer's request id, stored once; older rows have none.
    R"sql(
ALTER TABLE votes ADD COLUMN request_id TEXT;
CREATE UNIQUE INDEX votes_by_request ON votes(request_id);
)sql",
};

// Serialises the processes that open the database at the same moment: the first one
// creates or upgrades, the others then find the work done. An arbitrary key of ours.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7345120661)";

const char* const kInsertVote =
    "INSERT INTO votes(userid, imgid, computerid, groupid, webstorage, rate, client, version,"
    " is_change, request_id) VALUES($1, $2, $3, $4, $5, $6::integer, $7, $8, false, NULLIF($9, ''))"
    " ON CONFLICT (request_id) DO NOTHING";

// A change waits for any other change of the same user's vote on the picture, so two of
// them arriving at once at two servers cannot both find no vote and both become votes.
const char* const kLockUserVote =
    "SELECT pg_advisory_xact_lock(hashtextextended($1::text || chr(31) || $2::text ||"
    " chr(31) || lower($3::text COLLATE \"C\"), 0))";

// Run after the lock, in a statement of its own, so that it sees every vote committed
// before the lock was granted.
const char* const kInsertChange =
    "INSERT INTO votes(userid, imgid, computerid, groupid, webstorage, rate, client, version,"
    " is_change, request_id) VALUES($1, $2, $3, $4, $5, $6::integer, $7, $8,"
    " EXISTS(SELECT 1 FROM votes WHERE groupid = $4 AND imgid = $2"
    " AND lower(userid) = lower($1::text COLLATE \"C\") AND NOT is_change), NULLIF($9, ''))"
    " ON CONFLICT (request_id) DO NOTHING";

const char* const kGroupCounters =
    "SELECT imgid,"
    " SUM(CASE WHEN lower(userid) = lower($1::text COLLATE \"C\") AND NOT is_change THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN lower(userid) = lower($1::text COLLATE \"C\") THEN rate ELSE 0 END),"
    " SUM(CASE WHEN NOT is_change THEN 1 ELSE 0 END), SUM(rate)"
    " FROM votes WHERE groupid = $2 GROUP BY imgid ORDER BY imgid";

const char* const kSetAlbum =
    "INSERT INTO albums(groupname, type, exturl, description) VALUES($1, $2, $3, $4)"
    " ON CONFLICT(groupname) DO UPDATE SET type = excluded.type, exturl = excluded.exturl,"
    " description = excluded.description, updated = now()";

const char* const kInsertEvent =
    "INSERT INTO usage_events(category, action, label, value, language)"
    " VALUES($1, $2, $3, $4::integer, $5)";

// One result, cleared when it goes.
class TResult {
public:
  explicit TResult(PGresult* result) : fResult(result) {}
  ~TResult() { PQclear(fResult); }
  TResult(const TResult&) = delete;
  TResult& operator=(const TResult&) = delete;

  PGresult* get() const { return fResult; }
  bool Is(ExecStatusType status) const { return PQresultStatus(fResult) == status; }

private:
  PGresult* fResult;
};

std::string Message(PGconn* connection, const char* what) {
  std::string text = PQerrorMessage(connection);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return std::string(what) + ": " + text;
}

// A statement with its values bound as text parameters, never written into its text.
PGresult* Run(PGconn* connection, const char* sql, std::initializer_list<std::string_view> values) {
  std::vector<std::string> owned(values.begin(), values.end());  // each needs its own NUL
  std::vector<const char*> pointers;
  pointers.reserve(owned.size());
  for (const std::string& value : owned) pointers.push_back(value.c_str());
  return PQexecParams(connection, sql, static_cast<int>(pointers.size()), nullptr,
                      pointers.data(), nullptr, nullptr, 0);
}

bool Command(PGconn* connection, const char* sql, std::initializer_list<std::string_view> values,
             const char* what, std::string& error) {
  const TResult result(Run(connection, sql, values));
  if (result.Is(PGRES_COMMAND_OK) || result.Is(PGRES_TUPLES_OK)) return true;
  error = Message(connection, what);
  return false;
}

// Several statements without parameters (the schema's steps), or a transaction's edge.
bool Script(PGconn* connection, const char* sql, const char* what, std::string& error) {
  const TResult result(PQexec(connection, sql));
  if (result.Is(PGRES_COMMAND_OK) || result.Is(PGRES_TUPLES_OK)) return true;
  error = Message(connection, what);
  return false;
}

PGconn* Connect(const std::string& address, std::string& error) {
  // The address comes last, so that what it says overrides these defaults.
  const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"10", "velkora-rating-server", address.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 1);
  if (connection == nullptr) {
    error = "cannot connect to the database: out of memory";
    return nullptr;
  }
  if (PQstatus(connection) != CONNECTION_OK) {
    error = Message(connection, "cannot connect to the database");
    PQfinish(connection);
    return nullptr;
  }
  // The server's notices ("relation ... already exists, skipping" when a second server
  // finds the schema made) would go to standard error: they tell an operator nothing.
  PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
  return connection;
}

bool Rollback(PGconn* connection) {
  std::string ignored;
  return Script(connection, "ROLLBACK", "rollback", ignored);
}

// Creates the tables or brings them to the last version, all or nothing.
bool PrepareSchema(PGconn* connection, std::string& error) {
  if (!Script(connection, "BEGIN", "cannot start the schema's transaction", error)) return false;
  const auto fail = [&] {
    Rollback(connection);
    return false;
  };
  if (!Script(connection, kSchemaLock, "cannot lock the schema", error) ||
      !Script(connection, "CREATE TABLE IF NOT EXISTS velkora_schema(version INTEGER NOT NULL)",
              "cannot create the schema's version table", error))
    return fail();
  const TResult current(PQexec(connection, "SELECT max(version) FROM velkora_schema"));
  if (!current.Is(PGRES_TUPLES_OK) || PQntuples(current.get()) != 1) {
    error = Message(connection, "cannot read the schema's version");
    return fail();
  }
  const int version =
      PQgetisnull(current.get(), 0, 0) ? 0 : std::atoi(PQgetvalue(current.get(), 0, 0));
  const int last = static_cast<int>(kSchemaSteps.size());
  if (version > last) {
    error = "the database was made by a newer server (schema version " +
            std::to_string(version) + ")";
    return fail();
  }
  if (version == last) return Script(connection, "COMMIT", "cannot read the schema", error);
  for (int step = version; step < last; ++step) {
    if (!Script(connection, kSchemaSteps[static_cast<size_t>(step)], "cannot upgrade the schema",
                error))
      return fail();
  }
  if (!Script(connection, "DELETE FROM velkora_schema", "cannot set the schema's version", error) ||
      !Command(connection, "INSERT INTO velkora_schema(version) VALUES($1::integer)",
               {std::to_string(last)}, "cannot set the schema's version", error))
    return fail();
  return Script(connection, "COMMIT", "cannot commit the schema", error);
}

int64_t Number(const PGresult* result, int row, int column) {
  return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
}

}  // namespace

// A connection of the pool for the length of one call.
class TPostgresRatingDatabase::TLease {
public:
  TLease(TPostgresRatingDatabase& owner, std::string& error)
      : fOwner(owner), fConnection(owner.Acquire(error)) {}
  ~TLease() {
    if (fConnection != nullptr) fOwner.Release(fConnection);
  }
  TLease(const TLease&) = delete;
  TLease& operator=(const TLease&) = delete;
  PGconn* get() const { return fConnection; }

private:
  TPostgresRatingDatabase& fOwner;
  PGconn* fConnection;
};

int TPostgresRatingDatabase::SchemaVersion() { return static_cast<int>(kSchemaSteps.size()); }

TPostgresRatingDatabase::~TPostgresRatingDatabase() {
  for (PGconn* connection : fIdle) PQfinish(connection);
}

bool TPostgresRatingDatabase::Open(const std::string& address, std::string& error) {
  if (!fAddress.empty()) {
    error = "the database is already open";
    return false;
  }
  PGconn* connection = Connect(address, error);
  if (connection == nullptr) return false;
  if (!PrepareSchema(connection, error)) {
    PQfinish(connection);
    return false;
  }
  const std::lock_guard guard(fPoolLock);
  fAddress = address;
  fIdle.push_back(connection);
  return true;
}

PGconn* TPostgresRatingDatabase::Acquire(std::string& error) {
  std::string address;
  {
    const std::lock_guard guard(fPoolLock);
    if (fAddress.empty()) {
      error = "the database is not open";
      return nullptr;
    }
    if (!fIdle.empty()) {
      PGconn* connection = fIdle.back();
      fIdle.pop_back();
      return connection;
    }
    address = fAddress;
  }
  return Connect(address, error);
}

void TPostgresRatingDatabase::Release(PGconn* connection) {
  // A connection that broke, or that a failure left inside a transaction, is not reused.
  // One that broke usually means the database restarted: the idle ones broke with it.
  if (PQstatus(connection) != CONNECTION_OK) {
    PQfinish(connection);
    std::vector<PGconn*> stale;
    {
      const std::lock_guard guard(fPoolLock);
      stale.swap(fIdle);
    }
    for (PGconn* other : stale) PQfinish(other);
    return;
  }
  if (PQtransactionStatus(connection) != PQTRANS_IDLE && !Rollback(connection)) {
    PQfinish(connection);
    return;
  }
  const std::lock_guard guard(fPoolLock);
  fIdle.push_back(connection);
}

bool TPostgresRatingDatabase::AddVote(const TVote& vote, std::string& error) {
  const TLease lease(*this, error);
  if (lease.get() == nullptr) return false;
  PGconn* db = lease.get();
  const std::string rate = std::to_string(vote.Rate);
  const auto values = {std::string_view(vote.UserId), std::string_view(vote.ImgId),
                       std::string_view(vote.ComputerId), std::string_view(vote.GroupId),
                       std::string_view(vote.WebStorage), std::string_view(rate),
                       std::string_view(vote.From), std::string_view(vote.Version),
                       std::string_view(vote.RequestId)};
  if (!vote.Change) return Command(db, kInsertVote, values, "cannot store the vote", error);

  if (!Script(db, "BEGIN", "cannot store the vote", error)) return false;
  if (!Command(db, kLockUserVote, {vote.GroupId, vote.ImgId, vote.UserId},
               "cannot store the vote", error) ||
      !Command(db, kInsertChange, values, "cannot store the vote", error)) {
    Rollback(db);
    return false;
  }
  return Script(db, "COMMIT", "cannot store the vote", error);
}

bool TPostgresRatingDatabase::GroupCounters(const std::string& who, const std::string& group,
                                            std::vector<TPictureCounters>& counters,
                                            std::string& error) {
  counters.clear();
  const TLease lease(*this, error);
  if (lease.get() == nullptr) return false;
  const TResult result(Run(lease.get(), kGroupCounters, {who, group}));
  if (!result.Is(PGRES_TUPLES_OK)) {
    error = Message(lease.get(), "cannot count the votes");
    return false;
  }
  const int rows = PQntuples(result.get());
  counters.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    counters.push_back({PQgetvalue(result.get(), row, 0), Number(result.get(), row, 1),
                        Number(result.get(), row, 2), Number(result.get(), row, 3),
                        Number(result.get(), row, 4)});
  }
  return true;
}

bool TPostgresRatingDatabase::SetAlbumInfo(const TAlbumInfo& album, std::string& error) {
  const TLease lease(*this, error);
  if (lease.get() == nullptr) return false;
  return Command(lease.get(), kSetAlbum,
                 {album.GroupName, album.Type, album.ExtUrl, album.Description},
                 "cannot store the album information", error);
}

bool TPostgresRatingDatabase::AddUsageEvent(const TUsageEvent& event, std::string& error) {
  const TLease lease(*this, error);
  if (lease.get() == nullptr) return false;
  return Command(lease.get(), kInsertEvent,
                 {event.Category, event.Action, event.Label, std::to_string(event.Value),
                  event.Language},
                 "cannot store the usage event", error);
}
