#include "U_RatingDatabase.h"

#include "U_PostgresRatingDatabase.h"
#include "U_SqliteRatingDatabase.h"

#include <libpq-fe.h>

bool IsPostgresLocation(const std::string& location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<TRatingDatabase> OpenRatingDatabase(const std::string& location,
                                                    std::string& error) {
  if (IsPostgresLocation(location)) {
    auto database = std::make_unique<TPostgresRatingDatabase>();
    if (!database->Open(location, error)) return nullptr;
    return database;
  }
  auto database = std::make_unique<TSqliteRatingDatabase>();
  if (!database->Open(location, error)) return nullptr;
  return database;
}

std::string ShownDatabaseLocation(const std::string& location) {
  if (!IsPostgresLocation(location)) return location;
  // Rebuilt from the parsed options, so that a password can be neither in the user part
  // nor among the query's options of what is shown.
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(location.c_str(), &parseError);
  if (options == nullptr) {
    PQfreemem(parseError);
    return "postgresql://(an address that does not parse)";
  }
  std::string user, host, port, dbname;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    const std::string key = o->keyword;
    if (key == "user") user = o->val;
    else if (key == "host") host = o->val;
    else if (key == "port") port = o->val;
    else if (key == "dbname") dbname = o->val;
  }
  PQconninfoFree(options);
  std::string shown = "postgresql://" + (user.empty() ? "" : user + "@");
  // A Unix socket folder is shown as libpq writes it in a query.
  if (host.starts_with("/")) {
    shown += (port.empty() ? "" : ":" + port) + "/" + dbname + "?host=" + host;
  } else {
    shown += host + (port.empty() ? "" : ":" + port) + "/" + dbname;
  }
  return shown;
}
