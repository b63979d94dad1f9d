#pragma once
// The reference rating server served in-process on 127.0.0.1 with a database of its own,
// and a port on 127.0.0.1 where nothing answers.

#include "U_RatingServer.h"
#include "support/TestDatabases.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <mutex>

// Whatever proxy the machine is set up with, requests to this machine must stay here.
void KeepTrafficLocal();

class TLocalRatingServer {
public:
  explicit TLocalRatingServer(TDatabaseKind kind = TDatabaseKind::Sqlite);
  ~TLocalRatingServer();

  bool Running() const { return fRunning; }
  QString Error() const { return fError; }
  int Port() const { return fServer.Port(); }
  QString BaseUrl() const;  // "http://127.0.0.1:PORT"
  // The file or the PostgreSQL address, for QueryRows.
  QString DatabaseLocation() const { return fDatabaseLocation; }
  // Serves folder's files under /update/, as --update-dir does.
  bool SetUpdateFolder(const QString& folder);
  // The paths asked for so far, "GET /update/velkora.php 200" and so on.
  QStringList Requests() const;
  TRatingServer& Server() { return fServer; }

private:
  mutable std::mutex fLock;
  QStringList fRequests;
  QTemporaryDir fFolder;
  QString fDatabaseLocation;
  TRatingServer fServer;
  QString fError;
  bool fRunning = false;
};

// A TCP port on 127.0.0.1 that is bound but not listening, so connecting is refused. The
// socket is held so that nobody else takes the port meanwhile.
class TClosedLocalPort {
public:
  TClosedLocalPort();
  ~TClosedLocalPort();
  TClosedLocalPort(const TClosedLocalPort&) = delete;
  TClosedLocalPort& operator=(const TClosedLocalPort&) = delete;
  int Port() const { return fPort; }

private:
  int fSocket = -1;
  int fPort = 0;
};
