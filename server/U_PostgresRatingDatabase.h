#pragma once
// The shared store: a PostgreSQL database that any number of server processes use at
// once, each with a pool of connections. Every statement takes its values as bound
// parameters. The tables are created, and brought to this server's version, by whichever
// process opens the database first; a database made by a newer server is refused.

#include "U_RatingDatabase.h"

#include <mutex>

struct pg_conn;

class TPostgresRatingDatabase final : public TRatingDatabase {
public:
  TPostgresRatingDatabase() = default;
  ~TPostgresRatingDatabase() override;
  TPostgresRatingDatabase(const TPostgresRatingDatabase&) = delete;
  TPostgresRatingDatabase& operator=(const TPostgresRatingDatabase&) = delete;

  // address: a libpq connection address ("postgresql://user@host/dbname?…").
  bool Open(const std::string& address, std::string& error);

  bool AddVote(const TVote& vote, std::string& error) override;
  bool GroupCounters(const std::string& who, const std::string& group,
                     std::vector<TPictureCounters>& counters, std::string& error) override;
  bool SetAlbumInfo(const TAlbumInfo& album, std::string& error) override;
  bool AddUsageEvent(const TUsageEvent& event, std::string& error) override;

  // The schema version this server makes and understands.
  static int SchemaVersion();

private:
  class TLease;
  pg_conn* Acquire(std::string& error);
  void Release(pg_conn* connection);

  std::string fAddress;
  std::mutex fPoolLock;
  std::vector<pg_conn*> fIdle;
};
