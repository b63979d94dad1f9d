#pragma once
// Reader of Lightroom catalogs (".lrcat" files, SQLite databases): which picture files the
// catalog knows, where they are and which star rating it holds for each. Opening a folder
// fills the collection from it; the rating sync writes the ratings back through it.
//
// A catalog belongs to Lightroom, which may have it open: we read it through a read-only
// connection unless asked to write, rely only on the four tables and the columns read
// here, and pass every value to SQLite as a bound parameter.

#include <QHash>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class TLightroomCatalog;

// True when the extension of path is ".lrcat", ignoring the case of ASCII letters.
bool isCatalog(const QString& path);

// Raised when a catalog cannot be opened: "File not found \"...\"" or
// "Failed to open database \"...\" : <SQLite's message>".
class ELrCatalogError : public std::runtime_error {
public:
  explicit ELrCatalogError(const QString& message);
  QString Message() const { return fMessage; }

private:
  QString fMessage;
};

class TLrRootFolderItem {
public:
  TLrRootFolderItem(qint64 id, const QString& absolutePath, const QString& name,
                    const QString& relativePathFromCatalog)
      : FId(id), FAbsolutePath(absolutePath), FName(name),
        FRelativePathFromCatalog(relativePathFromCatalog) {}
  qint64 Id() const { return FId; }
  QString AbsolutePath() const { return FAbsolutePath; }
  QString Name() const { return FName; }
  QString RelativePathFromCatalog() const { return FRelativePathFromCatalog; }

private:
  qint64 FId;
  QString FAbsolutePath, FName, FRelativePathFromCatalog;
};

class TLrFolderItem {
public:
  TLrFolderItem(qint64 id, const QString& pathFromRoot, qint64 rootFolder)
      : FId(id), FPathFromRoot(pathFromRoot), FRootFolder(rootFolder) {}
  qint64 Id() const { return FId; }
  QString PathFromRoot() const { return FPathFromRoot; }
  qint64 RootFolder() const { return FRootFolder; }

private:
  qint64 FId;
  QString FPathFromRoot;
  qint64 FRootFolder;
};

// A collection that owns its rows, keeps them in the order they were added, and finds a
// row by its id (the first row with that id, should a database hold several).
template <typename TItem>
class TLrIdCollection {
public:
  using TItems = std::vector<std::unique_ptr<TItem>>;
  int Count() const { return static_cast<int>(fItems.size()); }
  TItem* Items(int index) const { return fItems.at(static_cast<size_t>(index)).get(); }
  TItem* FindById(qint64 id) const {
    const auto it = fIndex.constFind(id);
    return it == fIndex.cend() ? nullptr : fItems[static_cast<size_t>(*it)].get();
  }
  typename TItems::const_iterator begin() const { return fItems.begin(); }
  typename TItems::const_iterator end() const { return fItems.end(); }

protected:
  TItem* Append(std::unique_ptr<TItem> item, qint64 id) {
    if (!fIndex.contains(id)) fIndex.insert(id, Count());
    fItems.push_back(std::move(item));
    return fItems.back().get();
  }

private:
  TItems fItems;
  QHash<qint64, int> fIndex;
};

class TLrRootFolderCollection : public TLrIdCollection<TLrRootFolderItem> {
public:
  TLrRootFolderItem* Add(qint64 AId, const QString& AAbsolutePath, const QString& AName,
                         const QString& ARelativePathFromCatalog);
};

class TLrFolderCollection : public TLrIdCollection<TLrFolderItem> {
public:
  TLrFolderItem* Add(qint64 AId, const QString& APathFromRoot, qint64 ARootFolder);
};

class TLrFileItem {
public:
  qint64 IdLocal() const { return FIdLocal; }
  QString IdGlobal() const { return FIdGlobal; }
  QString BaseName() const { return FBaseName; }
  QString Extension() const { return FExtension; }
  qint64 Folder() const { return FFolder; }
  QString OriginalFilename() const { return FOriginalFilename; }
  qint64 ImagesId() const { return FImagesId; }  // the Adobe_images id_local; 0 when none
  int32_t Rating() const { return FRating; }
  double CaptureTime() const { return FCaptureTime; }  // days since 1899-12-30; 0 = none
  QString Orientation() const { return FOrientation; }

  // The folder's path + base name + "." + extension, joined as they are stored. Without a
  // folder row this is only the base name and extension, which matches no picture path.
  QString GetFullName() const;
  // Writes a star rating (0 to 5) to the file's image record and keeps it; any other
  // value changes nothing. False only when SQLite refused the statement: the catalog's
  // LastError() then holds SQLite's message and Rating() keeps its old value.
  bool SetRating(int32_t value);

private:
  friend class TLrFileCollection;
  friend class TLightroomCatalog;
  explicit TLrFileItem(TLightroomCatalog* catalog) : fCatalog(catalog) {}

  TLightroomCatalog* fCatalog;
  qint64 FIdLocal = 0;
  QString FIdGlobal, FBaseName, FExtension;
  qint64 FFolder = 0;
  QString FOriginalFilename;
  qint64 FImagesId = 0;
  int32_t FRating = 0;
  double FCaptureTime = 0;
  QString FOrientation;
};

class TLrFileCollection : public TLrIdCollection<TLrFileItem> {
public:
  explicit TLrFileCollection(TLightroomCatalog* catalog) : fCatalog(catalog) {}
  TLightroomCatalog* Catalog() const { return fCatalog; }
  // Adds the row and reads its image record (id, rating, orientation, capture time).
  TLrFileItem* Add(qint64 AIdLocal, const QString& AIdGlobal, const QString& ABaseName,
                   const QString& AExtension, const QString& AOrgFilename, qint64 AFolder);

private:
  TLightroomCatalog* fCatalog;
};

struct TLrCatalogOptions {
  bool Writable = false;     // only the rating sync writes
  int BusyTimeoutMs = 5000;  // how long a statement waits for another program's lock
  // When it becomes true, loading stops at the next row and a wait for a lock ends.
  const std::atomic<bool>* Abort = nullptr;
};

class TLightroomCatalog {
public:
  // Opens and reads the whole catalog. Raises ELrCatalogError when the file does not
  // exist or SQLite cannot open it. A file that opens but cannot be read (not a database,
  // missing tables or columns, locked) keeps the rows read until then; LoadError() says why.
  explicit TLightroomCatalog(const QString& catalogFile, const TLrCatalogOptions& options = {});
  // The same without exceptions: nullptr and the error text when it cannot be opened.
  static std::unique_ptr<TLightroomCatalog> Open(const QString& catalogFile, QString* error,
                                                 const TLrCatalogOptions& options = {});
  ~TLightroomCatalog();
  TLightroomCatalog(const TLightroomCatalog&) = delete;
  TLightroomCatalog& operator=(const TLightroomCatalog&) = delete;

  QString CatalogFile() const { return FCatalogFile; }
  const TLrFileCollection& Files() const { return FFiles; }
  TLrFileCollection& Files() { return FFiles; }
  const TLrFolderCollection& Folders() const { return FFolders; }
  const TLrRootFolderCollection& RootFolders() const { return FRootFolders; }
  sqlite3* Database() const { return FDatabase; }

  QString GetRootFolder(qint64 AId) const;  // empty when there is no such root folder
  QString GetFolder(qint64 AId) const;      // root path + path from root; empty when none

  // Runs one statement with its values bound to the "?" placeholders in order.
  bool ExecSQL(const QString& sql, const QVariantList& params = {});
  QString LastError() const { return fLastError; }  // SQLite's message of the last failure
  // Empty when the catalog was read to its end; otherwise SQLite's message of the error
  // that stopped reading.
  QString LoadError() const { return fLoadError; }

private:
  friend class TLrFileCollection;
  static int BusyHandler(void* self, int count);
  void LoadCatalog();
  bool LoadRootFolders();
  bool LoadFolders();
  bool LoadFiles();
  bool Aborted() const;
  void ReadImageRecord(TLrFileItem& file);

  QString FCatalogFile;
  TLrCatalogOptions fOptions;
  TLrFileCollection FFiles{this};
  TLrFolderCollection FFolders;
  TLrRootFolderCollection FRootFolders;
  sqlite3* FDatabase = nullptr;
  sqlite3_stmt* fImageQuery = nullptr;  // prepared once: loading runs it for every file
  bool fImageQueryFailed = false;
  QString fLoadError;
  QString fLastError;
};
