/*
 * Builds and reads SQLite catalogs for tests through the sqlite3 C library, turning every SQLite
 * error into a non-fatal test failure. TCatalogBuilder owns one connection: it replaces any file
 * at the path, creates the schema, then inserts rows whose ids come from one counter shared by all
 * tables. QueryCatalog, its two readers and TCatalogLock each open a connection of their own on an
 * existing file, as another program would, so they can run while a builder or a lock holds its
 * connection.
 */
#include "support/CatalogBuilder.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Lightroom Classic's layout of these tables, trimmed to a few of its other columns.
const char* const kSchema = R"SQL(
CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, id_global UNIQUE NOT NULL,
  absolutePath UNIQUE NOT NULL DEFAULT '', name NOT NULL DEFAULT '', relativePathFromCatalog);
CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, id_global UNIQUE NOT NULL,
  parentId INTEGER, pathFromRoot NOT NULL DEFAULT '', rootFolder INTEGER NOT NULL DEFAULT 0,
  visibility INTEGER);
CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, id_global UNIQUE NOT NULL,
  baseName NOT NULL DEFAULT '', errorMessage, extension NOT NULL DEFAULT '',
  externalModTime, folder INTEGER NOT NULL DEFAULT 0, idx_filename NOT NULL DEFAULT '',
  md5, originalFilename NOT NULL DEFAULT '', sidecarExtensions);
CREATE TABLE Adobe_images (id_local INTEGER PRIMARY KEY, id_global UNIQUE NOT NULL,
  aspectRatioCache NOT NULL DEFAULT -1, captureTime, colorLabels NOT NULL DEFAULT '',
  fileFormat NOT NULL DEFAULT 'unset', orientation, pick NOT NULL DEFAULT 0, rating,
  rootFile INTEGER NOT NULL DEFAULT 0, touchTime NOT NULL DEFAULT 0);
CREATE INDEX index_Adobe_images_rootFile ON Adobe_images(rootFile);
)SQL";

// Placeholders count from 1. Int and LongLong become 64-bit integers, Double a real, and any other
// type the UTF-8 text of toString. SQLITE_TRANSIENT has SQLite copy that text, which is needed
// because the UTF-8 array is a temporary gone at the end of the statement.
void Bind(sqlite3_stmt* stmt, const QVariantList& params) {
  for (int i = 0; i < params.size(); ++i) {
    const QVariant& v = params[i];
    if (v.isNull())
      sqlite3_bind_null(stmt, i + 1);
    else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
      sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
    else if (v.typeId() == QMetaType::Double)
      sqlite3_bind_double(stmt, i + 1, v.toDouble());
    else
      sqlite3_bind_text(stmt, i + 1, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
  }
}

// Goes by the type stored in the row, not the declared one, since most columns have none: integers
// come back as qint64, text and anything else as a QString of the column's UTF-8 bytes.
QVariant Value(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, col);
    default:
      return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                               sqlite3_column_bytes(stmt, col));
  }
}

// sqlite3_prepare_v2 compiles only the first statement of sql, so each call runs one; statements
// that produce no rows give an empty list.
QList<QVariantList> Run(sqlite3* db, const QString& sql, const QVariantList& params) {
  QList<QVariantList> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
    // The test is marked failed but goes on, with no rows.
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql.toStdString();
    return rows;
  }
  Bind(stmt, params);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    QVariantList row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) row << Value(stmt, c);
    rows << row;
  }
  // Any other end, such as SQLITE_BUSY on a locked catalog, is reported, and the rows read before
  // it are still returned.
  if (rc != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql.toStdString();
  sqlite3_finalize(stmt);
  return rows;
}

// Without SQLITE_OPEN_CREATE a missing catalog is reported as a failure instead of being made anew
// and empty.
sqlite3* OpenOwn(const QString& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK)
    ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << sqlite3_errmsg(db);
  return db;
}

}  // namespace

TCatalogBuilder::TCatalogBuilder(const QString& path, TJournal journal) : fPath(path) {
  // Also removes the WAL, shared-memory and journal files beside it, so nothing from an earlier
  // run is read into the new catalog.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(path + suffix);
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &fDb,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot create " << path.toStdString() << ": " << sqlite3_errmsg(fDb);
    return;
  }
  // Set before the schema, so the tables are already written through WAL; SQLite keeps this mode
  // in the file for later connections.
  if (journal == jnWal) Run(fDb, QStringLiteral("PRAGMA journal_mode=WAL"), {});
  Run(fDb, QStringLiteral("PRAGMA synchronous=OFF"), {});  // a test catalog needs no fsync
  char* error = nullptr;
  // The schema holds several statements, which sqlite3_exec runs in turn where Run stops after the
  // first.
  if (sqlite3_exec(fDb, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << error;
    sqlite3_free(error);
  }
}

TCatalogBuilder::~TCatalogBuilder() { Close(); }

// Harmless to repeat: fDb is null then, and sqlite3_close_v2 does nothing with null.
void TCatalogBuilder::Close() {
  sqlite3_close_v2(fDb);
  fDb = nullptr;
}

void TCatalogBuilder::Exec(const QString& sql, const QVariantList& params) {
  Run(fDb, sql, params);
}

// A root, a folder and one AddFile on a fresh builder get ids 1, 2 and 3, with image record 4; the
// root is then "ROOT-1", its relative path "../Photos".
qint64 TCatalogBuilder::AddRoot(const QString& absolutePath, const QString& name) {
  const qint64 id = fNextId++;
  Exec(QStringLiteral("INSERT INTO AgLibraryRootFolder (id_local, id_global, absolutePath, name,"
                      " relativePathFromCatalog) VALUES (?, ?, ?, ?, ?)"),
       {id, QStringLiteral("ROOT-%1").arg(id), absolutePath, name, QStringLiteral("../") + name});
  return id;
}

qint64 TCatalogBuilder::AddFolder(qint64 rootId, const QString& pathFromRoot) {
  const qint64 id = fNextId++;
  Exec(QStringLiteral("INSERT INTO AgLibraryFolder (id_local, id_global, parentId, pathFromRoot,"
                      " rootFolder, visibility) VALUES (?, ?, NULL, ?, ?, 1)"),
       {id, QStringLiteral("FOLDER-%1").arg(id), pathFromRoot, rootId});
  return id;
}

// "img" and "jpg" give idx_filename "img.jpg" and originalFilename "IMG.jpg".
qint64 TCatalogBuilder::AddFileOnly(qint64 folderId, const QString& baseName,
                                    const QString& extension) {
  const qint64 id = fNextId++;
  Exec(QStringLiteral("INSERT INTO AgLibraryFile (id_local, id_global, baseName, extension,"
                      " externalModTime, folder, idx_filename, md5, originalFilename)"
                      " VALUES (?, ?, ?, ?, 612345678.5, ?, ?, 'd41d8cd98f00b204', ?)"),
       {id, QStringLiteral("FILE-%1").arg(id), baseName, extension, folderId,
        baseName + "." + extension, baseName.toUpper() + "." + extension});
  return id;
}

// Returns the file's id, which rootFile and CatalogRating take. The fixed aspect ratio, label,
// format, pick and touch time are values a dump can catch changing.
qint64 TCatalogBuilder::AddFile(qint64 folderId, const QString& baseName, const QString& extension,
                                const QVariant& rating, const QVariant& captureTime,
                                const QVariant& orientation) {
  const qint64 fileId = AddFileOnly(folderId, baseName, extension);
  const qint64 imageId = fNextId++;
  Exec(QStringLiteral("INSERT INTO Adobe_images (id_local, id_global, aspectRatioCache,"
                      " captureTime, colorLabels, fileFormat, orientation, pick, rating, rootFile,"
                      " touchTime) VALUES (?, ?, 1.5, ?, 'Red', 'RAW', ?, -1.0, ?, ?, 598765432.25)"),
       {imageId, QStringLiteral("IMAGE-%1").arg(imageId), captureTime, orientation, rating,
        fileId});
  return fileId;
}

// A catalog that cannot be opened gives no rows after the failure OpenOwn reported.
QList<QVariantList> QueryCatalog(const QString& path, const QString& sql,
                                 const QVariantList& params) {
  sqlite3* db = OpenOwn(path);
  QList<QVariantList> rows = db ? Run(db, sql, params) : QList<QVariantList>{};
  sqlite3_close_v2(db);
  return rows;
}

// Only the first record counts; no record and a NULL rating both give a null QVariant.
QVariant CatalogRating(const QString& path, qint64 fileId) {
  const auto rows = QueryCatalog(path, QStringLiteral("SELECT rating FROM Adobe_images WHERE rootFile = ?"),
                                 {fileId});
  return rows.isEmpty() ? QVariant() : rows.first().value(0);
}

// Field 1 of each table_info row is a column's name. Each value is written "type:text|" or
// "NULL|", so an integer 3 and the text "3" differ; rowid order keeps two dumps comparable.
QString DumpCatalogExceptRatings(const QString& path) {
  QString dump;
  for (const QVariantList& table : QueryCatalog(
           path, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"))) {
    const QString name = table.value(0).toString();
    QStringList columns;
    for (const QVariantList& col : QueryCatalog(path, QStringLiteral("PRAGMA table_info(%1)").arg(name)))
      if (!(name == QLatin1String("Adobe_images") && col.value(1).toString() == QLatin1String("rating")))
        columns << col.value(1).toString();
    dump += name + ":\n";
    for (const QVariantList& row :
         QueryCatalog(path, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(columns.join(','), name))) {
      for (const QVariant& v : row)
        dump += (v.isNull() ? QStringLiteral("NULL") : v.typeName() + QStringLiteral(":") + v.toString()) +
                QLatin1Char('|');
      dump += QLatin1Char('\n');
    }
  }
  return dump;
}

// The UPDATE is never committed, so the connection stays a writer from construction on.
TCatalogLock::TCatalogLock(const QString& path, const char* begin) : fDb(OpenOwn(path)) {
  Run(fDb, QString::fromLatin1(begin), {});
  Run(fDb, QStringLiteral("UPDATE Adobe_images SET rating = 1"), {});
}

// Rolling back leaves every rating as the builder stored it.
TCatalogLock::~TCatalogLock() {
  Run(fDb, QStringLiteral("ROLLBACK"), {});
  sqlite3_close_v2(fDb);
}
