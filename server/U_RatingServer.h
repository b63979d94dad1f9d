#pragma once
// The reference rating server: the three addresses the viewer uses, over HTTP.
//
//   GET /rate2.php?userid&imgid&computerid&groupid&webstorage&rate&from&v[&change=1]
//                                  store a vote, or with change=1 a change of the user's vote
//   GET /v2/velkora_retriever.php?who&what&v        the counters of a group, as JSON
//   GET /setalbuminfo.php?groupname&type&exturl&description   an album's information
//   GET /update/NAME                                 a file of the update folder, when set
//   GET /generateEvent.php?cat&act&lbl&val[&lng]&sig    store a usage event
//
// A usage event is signed: sig is the MD5 (lower-case hex) of the decoded query before
// "&sig=" followed by the salt that viewer and server share. The answer is "OK" when the
// event was stored, "KO" for a missing or wrong signature and "STOP" when the operator has
// switched collection off; each tells the viewer to send no more in its run.
//
// Every parameter is checked (presence, one occurrence, UTF-8 without control characters,
// length, and the shape of each); a refusal is status 400 with a body "error: ...".

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The salt of the usage events' signature unless --stats-salt names another; the viewer's
// default is the same.
std::string DefaultEventSalt();

struct TRatingServerOptions {
  std::string Host = "127.0.0.1";
  int Port = 8470;
  std::string DatabasePath;  // a file or a "postgresql://" address; empty: DefaultDatabasePath()
  int Threads = 16;
  bool Verbose = false;  // one line per request (path and status, never the query)
  std::string UpdateDir;  // empty: no update files are served
  bool StatsCollection = true;  // false: every usage event is answered "STOP"
  std::string StatsSalt = DefaultEventSalt();
};

enum class TArgsResult { Run, Help, Version, Error };

// Reads "--listen HOST:PORT" ("[::1]:8470" for IPv6), "--db PATH|URL", "--threads N",
// "--update-dir DIR", "--stats on|off", "--stats-salt TEXT", "--verbose", "--help" and
// "--version", each also as "--name=value".
TArgsResult ParseRatingServerArgs(const std::vector<std::string>& args,
                                  TRatingServerOptions& options, std::string& error);
std::string RatingServerUsage();

// $XDG_DATA_HOME (or ~/.local/share)/Zemaworks/VelkoraRatingServer/ratings.sqlite
std::string DefaultDatabasePath();

class TRatingServer {
public:
  TRatingServer();
  ~TRatingServer();
  TRatingServer(const TRatingServer&) = delete;
  TRatingServer& operator=(const TRatingServer&) = delete;

  // Opens the database before serving: a SQLite file, made with its folder (private to
  // the user) when missing, or a "postgresql://" address. Serving needs one.
  bool Open(const std::string& databaseLocation, std::string& error);
  // Port 0 takes a free port. Returns the port bound, or -1.
  int Bind(const std::string& host, int port, int threads = 16);
  void SetLogger(std::function<void(const std::string& line)> logger);
  // Serves the regular files directly inside folder under /update/: the viewer's update
  // control file and information page, and what the page shows. Names are single path
  // components of letters, digits, ".", "-" and "_", never starting with a dot; nothing
  // outside the folder is reached, also not through a symbolic link. False when folder is
  // not a readable folder.
  bool SetUpdateFolder(const std::string& folder, std::string& error);
  // Whether usage events are collected, and the salt their signatures are checked with.
  // Safe while serving.
  void SetStats(bool collect, const std::string& salt);

  bool Listen();  // serves on the calling thread until Stop
  bool Start();   // serves on a thread of its own; true once it accepts connections
  void Stop();    // safe from any thread, also when not running
  bool IsRunning() const;
  int Port() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
