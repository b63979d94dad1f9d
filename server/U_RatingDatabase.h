#pragma once
// The reference rating server's store: one SQLite file in WAL mode. Votes are only ever
// added, by one writer connection at a time; readers take connections of their own, so
// counting never waits for a vote being written and never sees half of one.
//
// A row is either a new vote or a change of the user's existing vote on the picture (a
// re-rating that moves its value by Rate). Votes count the new votes only; the rating
// sums hold every row, so a change moves the sum and never the number of votes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

struct TVote {
  std::string UserId;
  std::string ImgId;
  std::string ComputerId;
  std::string GroupId;
  std::string WebStorage;
  int Rate = 0;
  std::string From;
  std::string Version;
  // A change of this user's existing vote on the picture rather than a new vote. A change
  // that finds no vote of the user's on the picture is stored as a new vote.
  bool Change = false;
};

// The counters of one picture of a group: this user's votes and their rating (the sum of
// the user's rows), and everybody's.
struct TPictureCounters {
  std::string ImgId;
  int64_t VotesMe = 0;
  int64_t RatesMe = 0;
  int64_t VotesAll = 0;
  int64_t RatesAll = 0;
};

struct TAlbumInfo {
  std::string GroupName;
  std::string Type;
  std::string ExtUrl;
  std::string Description;
};

// One usage event of a viewer, as its signed request carried it. Nothing in it names the
// user or the machine.
struct TUsageEvent {
  std::string Category;
  std::string Action;
  std::string Label;
  int32_t Value = 0;
  std::string Language;  // empty when the request had none
};

class TRatingDatabase {
public:
  TRatingDatabase() = default;
  ~TRatingDatabase();
  TRatingDatabase(const TRatingDatabase&) = delete;
  TRatingDatabase& operator=(const TRatingDatabase&) = delete;

  // Opens or creates the file (readable only by its owner) and its tables.
  bool Open(const std::string& path, std::string& error);

  // Each call is one durable transaction: when it returns true the vote is on disk.
  bool AddVote(const TVote& vote, std::string& error);
  // Per picture of the group, ordered by picture id. The user is compared without regard
  // to the case of ASCII letters, as mail addresses are in practice.
  bool GroupCounters(const std::string& who, const std::string& group,
                     std::vector<TPictureCounters>& counters, std::string& error);
  // The latest information of an album replaces the earlier one.
  bool SetAlbumInfo(const TAlbumInfo& album, std::string& error);
  bool AddUsageEvent(const TUsageEvent& event, std::string& error);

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
