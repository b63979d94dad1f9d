#pragma once
// The two stores of the reference rating server, for tests that run on both: a SQLite
// file, and a PostgreSQL cluster of the test run's own (initdb and pg_ctl in a temporary
// folder, reached over a Unix socket only, stopped when the run ends).

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

#include <sys/types.h>

enum class TDatabaseKind { Sqlite, Postgres };

// "Sqlite" and "Postgres".
std::string DatabaseKindName(TDatabaseKind kind);

// Names the cases of a test suite parameterised over the kinds.
struct TDatabaseKindTestName {
  template <class TInfo>
  std::string operator()(const TInfo& param) const {
    return DatabaseKindName(param.param);
  }
};

class TLocalPostgres {
public:
  // The run's cluster, started at its first use. Not Running() when PostgreSQL's
  // programs are missing or the cluster does not start; Error() says why.
  static TLocalPostgres& Shared();

  bool Running() const { return fRunning; }
  QString Error() const { return fError; }
  // A new empty database of the cluster, as the server's --db takes it; empty on failure.
  QString NewDatabase();
  // The address of a database of the cluster by name.
  QString Address(const QString& database) const;

  TLocalPostgres(const TLocalPostgres&) = delete;
  TLocalPostgres& operator=(const TLocalPostgres&) = delete;

private:
  TLocalPostgres();
  ~TLocalPostgres();
  bool Run(const QStringList& arguments, const QString& what);

  QTemporaryDir fFolder;
  QString fBinDir;
  uid_t fUid = 0;  // the cluster's owner: PostgreSQL refuses to run as root
  gid_t fGid = 0;
  int fDatabases = 0;
  bool fRunning = false;
  QString fError;
};

// A location of the kind for one test: a new file in folder, or a new database of the
// shared cluster. Empty (with error set) when the kind is not available.
QString NewDatabaseLocation(TDatabaseKind kind, const QTemporaryDir& folder, QString& error);

// The rows of a query of either kind, every column as text (NULL as an empty text).
// A failed query gives one row holding "error: " and the message.
QList<QStringList> QueryRows(const QString& location, const QString& sql);
// One statement or several, without rows; false with error set when one fails.
bool ExecuteSql(const QString& location, const QString& sql, QString& error);
