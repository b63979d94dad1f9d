/*
 * Gives the tests database locations and raw query helpers for both stores. TLocalPostgres::Shared
 * builds one cluster per process on its first call. The constructor finds initdb and pg_ctl, picks
 * an unprivileged owner when running as root, initialises a data folder in its temporary folder,
 * and starts a server that listens only on a Unix socket there. The destructor stops that server
 * at process exit. NewDatabaseLocation hands out either a numbered SQLite file path or a newly
 * created database of that cluster. QueryRows sends a query to SQLite or libpq and turns the
 * results into rows of text, and ExecuteSql turns any row of the form "error: …" into a false
 * result.
 */
#include "support/TestDatabases.h"

#include "U_RatingDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// The folder of initdb and pg_ctl: pg_config's answer, else the newest Debian version.
QString PostgresBinDir() {
  // Standard error is discarded, so a missing pg_config gives only an empty read.
  FILE* pipe = ::popen("pg_config --bindir 2>/dev/null", "r");
  if (pipe != nullptr) {
    char line[4096] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    const QString dir = QString::fromLocal8Bit(line).trimmed();
    // A directory is accepted only when a line was read and an initdb in it is executable.
    if (read && QFileInfo(dir + "/initdb").isExecutable()) return dir;
  }
  QDir versions(QStringLiteral("/usr/lib/postgresql"));
  QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // The names are sorted by numeric value, highest first, so "16" comes before "9". A name that is
  // not a number counts as 0 and sorts last.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
  for (const QString& name : names) {
    const QString dir = versions.filePath(name + "/bin");
    if (QFileInfo(dir + "/initdb").isExecutable()) return dir;
  }
  return {};
}

// Address and the pg_ctl start options both use this value, so they must agree.
constexpr int kPort = 5432;  // only names the socket in the cluster's own folder

}  // namespace

std::string DatabaseKindName(TDatabaseKind kind) {
  return kind == TDatabaseKind::Sqlite ? "Sqlite" : "Postgres";
}

TLocalPostgres& TLocalPostgres::Shared() {
  // This function-local static is built on the first call and destroyed at process exit, and its
  // destruction runs the destructor's pg_ctl stop.
  static TLocalPostgres cluster;
  return cluster;
}

TLocalPostgres::TLocalPostgres() {
  // These default to the running identity and are replaced below only when running as root.
  fUid = ::geteuid();
  fGid = ::getegid();
  fBinDir = PostgresBinDir();
  if (fBinDir.isEmpty()) {
    fError = QStringLiteral("PostgreSQL's programs (initdb, pg_ctl) are not installed");
    return;
  }
  if (!fFolder.isValid()) {
    fError = QStringLiteral("no temporary folder for the cluster");
    return;
  }
  // As root, the cluster is owned by "postgres", or by "nobody" when that user is missing. The
  // folder is handed to that user so initdb can create the data folder in it.
  if (fUid == 0) {
    const passwd* owner = ::getpwnam("postgres");
    if (owner == nullptr) owner = ::getpwnam("nobody");
    if (owner == nullptr) {
      fError = QStringLiteral("running as root, and no user to run PostgreSQL as");
      return;
    }
    fUid = owner->pw_uid;
    fGid = owner->pw_gid;
    if (::chown(QFile::encodeName(fFolder.path()).constData(), fUid, fGid) != 0) {
      fError = QStringLiteral("cannot hand the cluster's folder to its user");
      return;
    }
  }
  // initdb runs first, then pg_ctl start. "-w -t 60" waits up to 60 seconds for the server to
  // accept connections. The server options place the socket in the folder (-k), turn off TCP
  // (empty listen_addresses) and turn off fsync (-F).
  const QString data = fFolder.filePath(QStringLiteral("data"));
  // No fsync: the cluster lives as long as the test run.
  if (!Run({fBinDir + "/initdb", "-D", data, "-U", "velkora", "--auth=trust", "-E", "UTF8",
            "--locale=C", "--no-sync"},
           QStringLiteral("initdb")) ||
      !Run({fBinDir + "/pg_ctl", "-D", data, "-l", fFolder.filePath("log"), "-w", "-t", "60", "-o",
            QStringLiteral("-k %1 -c listen_addresses= -p %2 -F -c max_connections=200")
                .arg(fFolder.path())
                .arg(kPort),
            "start"},
           QStringLiteral("pg_ctl start")))
    return;
  // This is set only after both programs succeeded. NewDatabase and the destructor check it.
  fRunning = true;
}

TLocalPostgres::~TLocalPostgres() {
  // Immediate mode stops without a checkpoint, since the data folder goes away with the temporary
  // folder.
  if (fRunning)
    Run({fBinDir + "/pg_ctl", "-D", fFolder.filePath("data"), "-w", "-m", "immediate", "stop"},
        QStringLiteral("pg_ctl stop"));
}

// Runs a PostgreSQL program as the cluster's owner, its output into the folder's log.
bool TLocalPostgres::Run(const QStringList& arguments, const QString& what) {
  // owned keeps the encoded argument bytes alive while argv points into them. argv ends with the
  // nullptr that execv requires.
  std::vector<QByteArray> owned;
  for (const QString& argument : arguments) owned.push_back(QFile::encodeName(argument));
  std::vector<char*> argv;
  for (QByteArray& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const QByteArray logPath = QFile::encodeName(fFolder.filePath(QStringLiteral("programs.log")));
  // The log is opened in append mode, so output from initdb, pg_ctl start and pg_ctl stop
  // accumulates in one file. O_CLOEXEC keeps this descriptor from reaching the program, while the
  // dup2 copies (which do not inherit that flag) stay open across exec.
  const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log >= 0 && ::fchown(log, fUid, fGid) != 0) {
    // The log stays root's; the programs write nothing else there.
  }
  const uid_t uid = fUid;
  const gid_t gid = fGid;
  // The user is switched only when actually running as root. Otherwise fUid is the process's own
  // identity already.
  const bool switchUser = ::geteuid() == 0;
  const pid_t child = ::fork();
  // In the child, the order matters: supplementary groups and the group are dropped before setuid,
  // because after setuid the process may no longer change its groups. Exit code 126 marks a failed
  // switch and 127 a failed exec.
  if (child == 0) {
    if (log >= 0) {
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
    }
    if (switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
      ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent closes its copy of the log descriptor, because only the child writes to it.
  if (log >= 0) ::close(log);
  int status = 0;
  // Failure covers a failed fork, a failed wait, death by a signal and a nonzero exit. The message
  // carries the last 2000 bytes of the log.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    QFile output(QString::fromLocal8Bit(logPath));
    output.open(QIODevice::ReadOnly);
    fError = what + QStringLiteral(" failed: ") + QString::fromLocal8Bit(output.readAll().right(2000));
    return false;
  }
  return true;
}

QString TLocalPostgres::Address(const QString& database) const {
  return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=velkora")
      .arg(database, fFolder.path())
      .arg(kPort);
}

QString TLocalPostgres::NewDatabase() {
  if (!fRunning) return {};
  // Successive calls from process 4321 give ratings_4321_1, then ratings_4321_2, and so on, so
  // every test gets its own empty database.
  const QString name = QStringLiteral("ratings_%1_%2").arg(::getpid()).arg(++fDatabases);
  QString error;
  // The new database is created while connected to the postgres maintenance database, which initdb
  // always creates.
  if (!ExecuteSql(Address(QStringLiteral("postgres")), "CREATE DATABASE " + name, error)) {
    fError = error;
    return {};
  }
  return Address(name);
}

QString NewDatabaseLocation(TDatabaseKind kind, const QTemporaryDir& folder, QString& error) {
  // The counter is shared across all folders and kinds, so file names never repeat within a run:
  // ratings-1.sqlite, ratings-2.sqlite, and so on.
  static int files = 0;
  if (kind == TDatabaseKind::Sqlite)
    return folder.filePath(QStringLiteral("ratings-%1.sqlite").arg(++files));
  TLocalPostgres& cluster = TLocalPostgres::Shared();
  // The cluster's error is reported both when it never started and when creating the database
  // failed.
  const QString location = cluster.Running() ? cluster.NewDatabase() : QString();
  if (location.isEmpty()) error = cluster.Error();
  return location;
}

namespace {

QList<QStringList> SqliteRows(const QString& path, const QString& sql) {
  QList<QStringList> rows;
  sqlite3* db = nullptr;
  // READWRITE|CREATE turns a missing file into a new empty database. The error message is read
  // before the close because the handle may be set even when opening fails.
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    rows << QStringList{"error: " + QString::fromUtf8(sqlite3_errmsg(db))};
    sqlite3_close(db);
    return rows;
  }
  const QByteArray text = sql.toUtf8();
  // rest moves through the text one statement at a time: prepare sets it to where the next
  // statement starts, so "CREATE …; INSERT …" runs both.
  const char* rest = text.constData();
  while (rest != nullptr && *rest != '\0') {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, rest, -1, &st, &rest) != SQLITE_OK) {
      rows << QStringList{"error: " + QString::fromUtf8(sqlite3_errmsg(db))};
      break;
    }
    if (st == nullptr) break;  // only blanks or a comment were left
    int step;
    // Every column is read as text. A NULL column yields a null pointer, which fromUtf8 turns into
    // an empty string.
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
      QStringList row;
      for (int i = 0; i < sqlite3_column_count(st); ++i)
        row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
      rows << row;
    }
    // A failing step adds an error row, and the loop still goes on to the following statements.
    if (step != SQLITE_DONE) rows << QStringList{"error: " + QString::fromUtf8(sqlite3_errmsg(db))};
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

QList<QStringList> PostgresRows(const QString& address, const QString& sql) {
  QList<QStringList> rows;
  PGconn* connection = PQconnectdb(address.toUtf8().constData());
  if (PQstatus(connection) != CONNECTION_OK) {
    rows << QStringList{"error: " + QString::fromUtf8(PQerrorMessage(connection))};
    PQfinish(connection);
    return rows;
  }
  // PQexec runs the whole text, several statements included, and returns the result of the last
  // one only.
  PGresult* result = PQexec(connection, sql.toUtf8().constData());
  const ExecStatusType status = PQresultStatus(result);
  if (status == PGRES_TUPLES_OK) {
    for (int r = 0; r < PQntuples(result); ++r) {
      QStringList row;
      for (int c = 0; c < PQnfields(result); ++c) row << QString::fromUtf8(PQgetvalue(result, r, c));
      rows << row;
    }
  } else if (status != PGRES_COMMAND_OK) {
    rows << QStringList{"error: " + QString::fromUtf8(PQerrorMessage(connection))};
  }
  PQclear(result);
  PQfinish(connection);
  return rows;
}

}  // namespace

QList<QStringList> QueryRows(const QString& location, const QString& sql) {
  // The choice goes by IsPostgresLocation, and every other location is opened as a SQLite file
  // path.
  return IsPostgresLocation(location.toStdString()) ? PostgresRows(location, sql) : SqliteRows(location, sql);
}

bool ExecuteSql(const QString& location, const QString& sql, QString& error) {
  for (const QStringList& row : QueryRows(location, sql)) {
    // The first error row ends the scan, and error keeps its "error: " prefix.
    if (row.size() == 1 && row.front().startsWith(QStringLiteral("error: "))) {
      error = row.front();
      return false;
    }
  }
  return true;
}
