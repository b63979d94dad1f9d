#pragma once
// The reference rating server's store. Two kinds: a SQLite file, the embedded default for
// one machine, and a PostgreSQL database that several server processes share behind a
// load balancer. Both keep the same rows and count them the same way.
//
// A row is either a new vote or a change of the user's existing vote on the picture (a
// re-rating that moves its value by Rate). Votes count the new votes only; the rating
// sums hold every row, so a change moves the sum and never the number of votes. Users are
// compared without regard to the case of ASCII letters, as mail addresses are in practice.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  // The viewer's id of this request, the same when it sends the request again after an
  // answer that did not reach it: a vote of an id already stored is not stored again.
  // Empty from viewers that send none: each request is then a vote of its own.
  std::string RequestId;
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

// Every call is safe from any thread and is one durable transaction: when it returns true
// the row is stored for good.
class TRatingDatabase {
public:
  virtual ~TRatingDatabase() = default;

  virtual bool AddVote(const TVote& vote, std::string& error) = 0;
  // Per picture of the group, ordered by picture id (byte order).
  virtual bool GroupCounters(const std::string& who, const std::string& group,
                             std::vector<TPictureCounters>& counters, std::string& error) = 0;
  // The latest information of an album replaces the earlier one.
  virtual bool SetAlbumInfo(const TAlbumInfo& album, std::string& error) = 0;
  virtual bool AddUsageEvent(const TUsageEvent& event, std::string& error) = 0;
};

// "postgresql://…" or "postgres://…": a libpq connection address.
bool IsPostgresLocation(const std::string& location);

// A SQLite file path (created with its folder when missing, both private to the user) or
// a PostgreSQL address; the tables are created or brought to this server's version.
std::unique_ptr<TRatingDatabase> OpenRatingDatabase(const std::string& location,
                                                    std::string& error);

// The location as it may be printed or logged: a PostgreSQL address without its password.
std::string ShownDatabaseLocation(const std::string& location);
