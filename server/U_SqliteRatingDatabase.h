#pragma once
// The embedded store: one SQLite file in WAL mode. Votes are only ever added, by one
// writer connection at a time; readers take connections of their own, so counting never
// waits for a vote being written and never sees half of one.

#include "U_RatingDatabase.h"

#include <mutex>

struct sqlite3;

class TSqliteRatingDatabase final : public TRatingDatabase {
public:
  TSqliteRatingDatabase() = default;
  ~TSqliteRatingDatabase() override;
  TSqliteRatingDatabase(const TSqliteRatingDatabase&) = delete;
  TSqliteRatingDatabase& operator=(const TSqliteRatingDatabase&) = delete;

  // Opens or creates the file (readable only by its owner) and its tables.
  bool Open(const std::string& path, std::string& error);

  bool AddVote(const TVote& vote, std::string& error) override;
  bool GroupCounters(const std::string& who, const std::string& group,
                     std::vector<TPictureCounters>& counters, std::string& error) override;
  bool SetAlbumInfo(const TAlbumInfo& album, std::string& error) override;
  bool AddUsageEvent(const TUsageEvent& event, std::string& error) override;

private:
  struct TReaderLease;
  sqlite3* AcquireReader(std::string& error);
  void ReleaseReader(sqlite3* db);

  std::string fPath;
  std::mutex fWriteLock;  // one writer at a time, over the one writer connection
  sqlite3* fWriter = nullptr;
  std::mutex fPoolLock;
  std::vector<sqlite3*> fIdleReaders;
};
