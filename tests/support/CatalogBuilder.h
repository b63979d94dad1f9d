#pragma once
// Real Lightroom-like catalogs for tests, made with the sqlite3 library: the four tables
// the program reads, with the columns Lightroom gives them, including columns the program
// must never touch.

#include <QString>
#include <QVariant>
#include <QVariantList>

struct sqlite3;

class TCatalogBuilder {
public:
  enum TJournal { jnRollback, jnWal };
  // Creates a new catalog at path (an existing file is replaced).
  explicit TCatalogBuilder(const QString& path, TJournal journal = jnRollback);
  ~TCatalogBuilder();
  TCatalogBuilder(const TCatalogBuilder&) = delete;
  TCatalogBuilder& operator=(const TCatalogBuilder&) = delete;

  QString Path() const { return fPath; }
  qint64 AddRoot(const QString& absolutePath, const QString& name = QStringLiteral("Photos"));
  qint64 AddFolder(qint64 rootId, const QString& pathFromRoot);
  // A file row and its image record; a null QVariant stores NULL.
  qint64 AddFile(qint64 folderId, const QString& baseName, const QString& extension,
                 const QVariant& rating = {}, const QVariant& captureTime = {},
                 const QVariant& orientation = QStringLiteral("AB"));
  // A file row without an image record.
  qint64 AddFileOnly(qint64 folderId, const QString& baseName, const QString& extension);
  // Runs a statement; a failure fails the test.
  void Exec(const QString& sql, const QVariantList& params = {});
  void Close();  // the catalog is complete; nothing holds it open

private:
  QString fPath;
  sqlite3* fDb = nullptr;
  qint64 fNextId = 1;
};

// Reads through a connection of its own, like another program would.
QList<QVariantList> QueryCatalog(const QString& path, const QString& sql,
                                 const QVariantList& params = {});
// The stored rating of the file's image record (null when NULL or when there is none).
QVariant CatalogRating(const QString& path, qint64 fileId);
// Every row of the four tables and every other table, as text, with the rating column of
// Adobe_images left out: what a rating sync must leave unchanged.
QString DumpCatalogExceptRatings(const QString& path);

// Holds a transaction on a catalog through a connection of its own until destroyed, as
// Lightroom does while it writes. begin is "BEGIN IMMEDIATE" or "BEGIN EXCLUSIVE"; an
// uncommitted change to every rating makes the transaction a real writer.
class TCatalogLock {
public:
  TCatalogLock(const QString& path, const char* begin);
  ~TCatalogLock();
  TCatalogLock(const TCatalogLock&) = delete;
  TCatalogLock& operator=(const TCatalogLock&) = delete;

private:
  sqlite3* fDb = nullptr;
};
