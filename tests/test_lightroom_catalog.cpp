/*
 * Tests that build SQLite catalog files with TCatalogBuilder in a temporary folder, open them with
 * TLightroomCatalog, and check the file list, folder lookups, ratings, capture times and load
 * errors. Each test finishes writing the database before the catalog opens it, either by calling
 * Close or by letting the builder leave its scope. The error cases show the read order: root
 * folders, then folders, then files. Reading stops at the first SQLite error, keeps the rows
 * already read and reports the message through LoadError. A file that cannot be opened at all
 * throws ELrCatalogError from the constructor, and Open returns null with the same message.
 * Writing is exercised only through SetRating and ExecSQL on a catalog opened with Writable set.
 */
#include "collection/U_LightroomCatalog.h"

#include "support/CatalogBuilder.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

class LightroomCatalog : public ::testing::Test {
protected:
  // Declared before path on purpose: members are built in declaration order, and path's
  // initializer calls dir.filePath. The catalog name has a space and a non-ASCII letter, so every
  // test also checks how the path is encoded.
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("Katalog ö.lrcat"));

  // Lists names in the catalog's own file order, so comparing against a list checks the order as
  // well as the names.
  static QStringList FullNames(const TLightroomCatalog& cat) {
    QStringList names;
    for (const auto& file : cat.Files()) names << file->GetFullName();
    return names;
  }
  static std::vector<int> Ratings(const TLightroomCatalog& cat) {
    std::vector<int> ratings;
    for (const auto& file : cat.Files()) ratings.push_back(file->Rating());
    return ratings;
  }
};

TEST_F(LightroomCatalog, JoinsPathsAsStoredAndKeepsTheDatabaseOrder) {
  TCatalogBuilder b(path);
  const qint64 root = b.AddRoot("/home/ann/Photos/", "Photos");
  const qint64 june = b.AddFolder(root, "2020/June/");
  // On Linux a backslash is part of a name, not a separator: it stays as it is.
  const qint64 odd = b.AddFolder(b.AddRoot("/mnt/back\\slash/"), "a\\b/");
  const qint64 orphan = b.AddFolder(404, "lost/");  // its root folder row is missing
  const qint64 img2 = b.AddFile(june, "IMG_2", "CR2", 3, {}, "BC");
  b.AddFile(june, "IMG_1", "jpg", 5);
  b.AddFile(9999, "Loose", "NEF", 2);  // no folder row
  b.AddFile(odd, "Ünïcödé 'quote\"", "jpg", 1);
  b.AddFile(orphan, "a", "tif");
  b.Close();

  TLightroomCatalog cat(path);
  EXPECT_EQ(cat.LoadError(), "");
  // The root path, folder path and base name are joined as stored. A file whose folder row is
  // missing keeps only "Loose.NEF". A folder whose root is missing keeps its relative "lost/".
  // IMG_2 comes before IMG_1 because it was inserted first; nothing sorts by name.
  EXPECT_EQ(FullNames(cat), QStringList({"/home/ann/Photos/2020/June/IMG_2.CR2",
                                         "/home/ann/Photos/2020/June/IMG_1.jpg", "Loose.NEF",
                                         "/mnt/back\\slash/a\\b/Ünïcödé 'quote\".jpg",
                                         "lost/a.tif"}));
  EXPECT_EQ(Ratings(cat), (std::vector<int>{3, 5, 2, 1, 0}));

  const TLrFileItem* first = cat.Files().Items(0);
  EXPECT_EQ(first->IdLocal(), img2);
  EXPECT_EQ(first->IdGlobal(), QStringLiteral("FILE-%1").arg(img2));
  EXPECT_EQ(first->BaseName(), "IMG_2");
  EXPECT_EQ(first->Extension(), "CR2");
  EXPECT_EQ(first->Folder(), june);
  EXPECT_EQ(first->OriginalFilename(), "IMG_2.CR2");
  EXPECT_EQ(first->ImagesId(), img2 + 1);
  EXPECT_EQ(first->Orientation(), "BC");
  EXPECT_EQ(cat.Files().Catalog(), &cat);

  ASSERT_EQ(cat.RootFolders().Count(), 2);
  EXPECT_EQ(cat.RootFolders().Items(0)->Name(), "Photos");
  EXPECT_EQ(cat.RootFolders().Items(0)->RelativePathFromCatalog(), "../Photos");
  EXPECT_EQ(cat.GetRootFolder(root), "/home/ann/Photos/");
  EXPECT_EQ(cat.GetFolder(june), "/home/ann/Photos/2020/June/");
  // Unknown ids give an empty string rather than an error.
  EXPECT_EQ(cat.GetRootFolder(404), "");
  EXPECT_EQ(cat.GetFolder(9999), "");
}

TEST_F(LightroomCatalog, NullsAndOddValuesReadAsZeroOrEmpty) {
  TCatalogBuilder b(path);
  const qint64 folder = b.AddFolder(b.AddRoot("/p/"), "");
  // A rating counts only when the stored value is a whole number in range: "4" gives 4 and 3.0
  // gives 3. The values 2.5, "four", an empty text, "nan" and 1e12 all give 0.
  struct Case { QVariant stored; int rating; } cases[] = {
      {QVariant(), 0}, {QStringLiteral("4"), 4}, {3.0, 3}, {2.5, 0},
      {QStringLiteral("four"), 0}, {QStringLiteral(""), 0}, {QStringLiteral("nan"), 0},
      {1e12, 0},
  };
  // Orientation is stored as NULL, and no capture time is given, so both should read as empty or
  // 0.
  for (const Case& c : cases) b.AddFile(folder, "f", "jpg", c.stored, {}, QVariant());
  const qint64 bare = b.AddFileOnly(folder, "no image record", "jpg");
  // A table without Lightroom's NOT NULL constraints, as another tool might leave it.
  b.Exec("CREATE TABLE Loose AS SELECT * FROM AgLibraryFile");
  b.Exec("DROP TABLE AgLibraryFile");
  b.Exec("CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, id_global, baseName,"
         " extension, folder, originalFilename)");
  b.Exec("INSERT INTO AgLibraryFile SELECT id_local, id_global, baseName, extension, folder,"
         " originalFilename FROM Loose");
  // NULL in an INTEGER PRIMARY KEY makes SQLite assign the next rowid, so only the other five
  // columns stay null.
  b.Exec("INSERT INTO AgLibraryFile VALUES (NULL, NULL, NULL, NULL, NULL, NULL)");
  b.Close();

  TLightroomCatalog cat(path);
  // The extra two rows are the file without an image record and the all-NULL row.
  ASSERT_EQ(cat.Files().Count(), int(std::size(cases)) + 2);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].stored.toString().toStdString());
    EXPECT_EQ(cat.Files().Items(int(i))->Rating(), cases[i].rating);
    EXPECT_EQ(cat.Files().Items(int(i))->Orientation(), "");
    EXPECT_EQ(cat.Files().Items(int(i))->CaptureTime(), 0);
  }
  const TLrFileItem* noImage = cat.Files().Items(int(std::size(cases)));
  EXPECT_EQ(noImage->IdLocal(), bare);
  EXPECT_EQ(noImage->ImagesId(), 0);
  EXPECT_EQ(noImage->Rating(), 0);
  const TLrFileItem* nulls = cat.Files().Items(int(std::size(cases)) + 1);
  EXPECT_EQ(nulls->IdGlobal(), "");
  EXPECT_EQ(nulls->Folder(), 0);
  // With no folder and a null base name and extension, only the dot between them is left.
  EXPECT_EQ(nulls->GetFullName(), ".");
}

TEST_F(LightroomCatalog, CaptureTimeIsParsedAsDaysSince1899) {
  const double june1 = 43617;  // 2019-06-01
  // Example: 12:34:56 is 45296 seconds, and 45296 / 86400 ≈ 0.524259 of a day.
  const double t123456 = (12 * 3600 + 34 * 60 + 56) / 86400.0;
  struct Case { const char* text; double days; } cases[] = {
      {"2019-06-01T12:34:56.78", june1 + t123456 + 0.78 / 86400},  // as Lightroom writes it
      {"2019-06-01T12:34:56", june1 + t123456},
      {"2019-06-01 12:34:56", june1 + t123456},
      {"2019-06-01T12:34", june1 + (12 * 3600 + 34 * 60) / 86400.0},
      {"2019-06-01", june1},
      {"2019-6-1", june1},
      {"2019-06-01T12:34:56.78+02:00", june1 + t123456 + 0.78 / 86400},  // wall-clock kept
      {"2019-06-01T12:34:56Z", june1 + t123456},
      {"2020-02-29", 43890},
      {"12:34", (12 * 3600 + 34 * 60) / 86400.0},  // a time alone is a fraction of a day
      {"2019-02-29", 0},
      {"2019-06-01T24:00", 0},
      {"2019:06:01 12:34:56", 0},  // EXIF's form is not the catalog's
      {"06/01/2019", 0},
      {"2019-06-01T", 0},
      {"T12:34", 0},
      {"2019-06-0112:34", 0},
      {"yesterday", 0},
      {"", 0},
  };
  TCatalogBuilder b(path);
  const qint64 folder = b.AddFolder(b.AddRoot("/p/"), "");
  // The text is both the base name and the capture time, so each row names its own case.
  for (const Case& c : cases) b.AddFile(folder, c.text, "jpg", 0, QString::fromLatin1(c.text));
  b.Close();

  TLightroomCatalog cat(path);
  ASSERT_EQ(cat.Files().Count(), int(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_NEAR(cat.Files().Items(int(i))->CaptureTime(), cases[i].days, 1e-9) << cases[i].text;
}

TEST_F(LightroomCatalog, ReadingStopsAtTheFirstErrorAndKeepsTheRowsReadSoFar) {
  struct Case {
    const char* name;
    std::function<void(TCatalogBuilder&)> breakIt;
    // The counts of root folders, folders and files expected to survive the break.
    int roots, folders, files;
    const char* error;
  } cases[] = {
      {"the third file row fails",
       [](TCatalogBuilder& b) {
         // Renaming the table and putting a view under the old name sends the reader's query
         // through the view. The CASE is evaluated only for 'c', so rows a and b step without
         // trouble and the third row fails, leaving two files.
         b.Exec("ALTER TABLE AgLibraryFile RENAME TO FileRows");
         // abs() of the smallest integer is an error SQLite raises while stepping.
         b.Exec("CREATE VIEW AgLibraryFile AS SELECT *, CASE WHEN baseName = 'c'"
                " THEN abs(id_local * 0 - 9223372036854775807 - 1) END AS boom FROM FileRows");
       },
       1, 1, 2, "integer overflow"},
      {"a file column is missing",
       [](TCatalogBuilder& b) { b.Exec("ALTER TABLE AgLibraryFile DROP COLUMN originalFilename"); },
       1, 1, 0, "no such column: originalFilename"},
      {"the folder table is missing",
       [](TCatalogBuilder& b) { b.Exec("DROP TABLE AgLibraryFolder"); },
       1, 0, 0, "no such table: AgLibraryFolder"},
      {"the image records are missing",  // files without ratings, and no error
       [](TCatalogBuilder& b) { b.Exec("DROP TABLE Adobe_images"); }, 1, 1, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TCatalogBuilder b(path);
      const qint64 folder = b.AddFolder(b.AddRoot("/p/"), "f/");
      for (const char* name : {"a", "b", "c", "d"}) b.AddFile(folder, name, "jpg", 4);
      c.breakIt(b);
    }
    TLightroomCatalog cat(path);
    EXPECT_EQ(cat.RootFolders().Count(), c.roots);
    EXPECT_EQ(cat.Folders().Count(), c.folders);
    // mid keeps the first c.files names, which are the rows read before the error.
    EXPECT_EQ(FullNames(cat), QStringList({"/p/f/a.jpg", "/p/f/b.jpg", "/p/f/c.jpg", "/p/f/d.jpg"})
                                  .mid(0, c.files));
    EXPECT_EQ(cat.LoadError(), c.error);
  }
}

TEST_F(LightroomCatalog, FilesThatCannotBeOpenedRaiseTheirMessage) {
  const QString missing = dir.filePath("missing.lrcat");
  // SQLite refuses paths longer than 512 bytes, which Linux allows.
  const QString deep = dir.filePath(QString("d/").repeated(300) + "long.lrcat");
  // The file is created, so the failure below comes from SQLite's path limit and not from a
  // missing file.
  WriteFile(dir, QDir(dir.path()).relativeFilePath(deep));
  // A missing path or a folder gives "File not found". A failure inside SQLite gives "Failed to
  // open database" followed by SQLite's own message.
  struct Case { QString file, message; } cases[] = {
      {missing, "File not found \"" + missing + "\""},
      {dir.path(), "File not found \"" + dir.path() + "\""},  // a folder is no catalog file
      {deep, "Failed to open database \"" + deep + "\" : unable to open database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    try {
      TLightroomCatalog cat(c.file);
      ADD_FAILURE() << "opened";
    } catch (const ELrCatalogError& e) {
      EXPECT_EQ(e.Message(), c.message);
      // what() carries the same text as Message().
      EXPECT_EQ(QString::fromStdString(e.what()), c.message);
    }
    QString error;
    // Open is the form that does not throw: it returns null and fills error with the message the
    // constructor would have thrown.
    EXPECT_EQ(TLightroomCatalog::Open(c.file, &error), nullptr);
    EXPECT_EQ(error, c.message);
  }
}

TEST_F(LightroomCatalog, AFileThatIsNoDatabaseOpensWithoutFiles) {
  const QString text = WriteFile(dir, "notes.lrcat", QByteArray("just some text\n").repeated(200));
  QString error;
  // Open succeeds here; the failure comes on the first read and lands in LoadError like any other
  // read error.
  auto cat = TLightroomCatalog::Open(text, &error);
  ASSERT_NE(cat, nullptr) << error.toStdString();
  EXPECT_EQ(cat->Files().Count(), 0);
  EXPECT_EQ(cat->LoadError(), "file is not a database");
}

TEST_F(LightroomCatalog, WritesOnlyStarRatingsAndOnlyWhenOpenedForWriting) {
  TCatalogBuilder b(path);
  const qint64 folder = b.AddFolder(b.AddRoot("/p/"), "");
  const qint64 target = b.AddFile(folder, "target", "jpg", 2);
  const qint64 other = b.AddFile(folder, "other", "jpg", 2);
  b.Close();
  // A snapshot of everything but the ratings, used at the end to prove that only ratings were
  // written.
  const QString before = DumpCatalogExceptRatings(path);

  {
    // The default options open the catalog read-only. SetRating fails, LastError holds SQLite's
    // message, and the rating held in memory stays 2.
    TLightroomCatalog reader(path);
    TLrFileItem* file = reader.Files().Items(0);
    EXPECT_FALSE(file->SetRating(4));
    EXPECT_EQ(reader.LastError(), "attempt to write a readonly database");
    EXPECT_EQ(file->Rating(), 2);
  }
  EXPECT_EQ(CatalogRating(path, target).toInt(), 2);

  TLrCatalogOptions writable;
  writable.Writable = true;
  TLightroomCatalog cat(path, writable);
  TLrFileItem* file = cat.Files().Items(0);
  // -1 and 6 lie outside 0 to 5. SetRating still reports success for them, but they leave the
  // stored 5 unchanged; 0 and 3 are stored as given.
  struct Step { int value; int stored; } steps[] = {{5, 5}, {-1, 5}, {6, 5}, {0, 0}, {3, 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    EXPECT_TRUE(file->SetRating(s.value));
    EXPECT_EQ(file->Rating(), s.stored);
    EXPECT_EQ(CatalogRating(path, target).toInt(), s.stored);
  }
  // Only the row of the rated file changed.
  EXPECT_EQ(CatalogRating(path, other).toInt(), 2);
  EXPECT_EQ(DumpCatalogExceptRatings(path), before);

  // Values reach SQLite as bound parameters, never as SQL text.
  const QString hostile = "x'; DROP TABLE Adobe_images; --";
  EXPECT_TRUE(cat.ExecSQL("UPDATE AgLibraryFile SET originalFilename = ? WHERE id_local = ?",
                          {hostile, other}));
  EXPECT_EQ(QueryCatalog(path, "SELECT originalFilename FROM AgLibraryFile WHERE id_local = ?",
                         {other}).value(0).value(0).toString(), hostile);
  // The rating from the last step still reads back, so the hostile text was stored as a value and
  // never ran as SQL.
  EXPECT_EQ(CatalogRating(path, target).toInt(), 3);
}

// What SQLite allows a read-only reader while Lightroom holds a write transaction: a
// rollback-journal catalog stays readable under a reserved lock (BEGIN IMMEDIATE) but not
// under an exclusive one; a WAL catalog stays readable under both.
TEST_F(LightroomCatalog, ReadsTheCommittedStateWhileAnotherProgramWrites) {
  struct Case {
    TCatalogBuilder::TJournal journal;
    const char* begin;
    bool readable;
  } cases[] = {
      {TCatalogBuilder::jnRollback, "BEGIN IMMEDIATE", true},
      {TCatalogBuilder::jnRollback, "BEGIN EXCLUSIVE", false},
      {TCatalogBuilder::jnWal, "BEGIN IMMEDIATE", true},
      {TCatalogBuilder::jnWal, "BEGIN EXCLUSIVE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.journal == TCatalogBuilder::jnWal ? "WAL " : "rollback ") + c.begin);
    {
      // The builder closes at the end of this block, so the rows are committed before the lock is
      // taken.
      TCatalogBuilder b(path, c.journal);
      const qint64 folder = b.AddFolder(b.AddRoot("/p/"), "");
      b.AddFile(folder, "a", "jpg", 4);
      b.AddFile(folder, "b", "jpg", 5);
    }
    TCatalogLock lightroom(path, c.begin);  // rates everything 1, not yet committed
    TLrCatalogOptions options;
    // With the exclusive rollback-journal lock, the reader waits at most 100 ms and then fails
    // with "database is locked".
    options.BusyTimeoutMs = 100;
    TLightroomCatalog cat(path, options);
    if (c.readable) {
      EXPECT_EQ(cat.LoadError(), "");
      // The committed 4 and 5, not the uncommitted 1.
      EXPECT_EQ(Ratings(cat), (std::vector<int>{4, 5}));
    } else {
      EXPECT_EQ(cat.LoadError(), "database is locked");
      EXPECT_EQ(cat.Files().Count(), 0);
    }
  }
}

TEST_F(LightroomCatalog, RecognisesCatalogsByTheirExtension) {
  struct Case { const char* path; bool catalog; } cases[] = {
      {"/home/ann/Main.lrcat", true}, {"/home/ann/Main.LrCat", true}, {"Main.LRCAT", true},
      {"/home/ann/Main.lrcat.bak", false}, {"/home/ann/Main.lrcat-wal", false},
      {"/home/ann/lrcat", false}, {"/home/x.lrcat/photo.jpg", false}, {"", false},
  };
  // Only a final ".lrcat" counts, in any letter case. A folder with that extension inside a longer
  // path does not count, and neither does an empty path.
  for (const Case& c : cases) EXPECT_EQ(isCatalog(c.path), c.catalog) << c.path;
}

}  // namespace
