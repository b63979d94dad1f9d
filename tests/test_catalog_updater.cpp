/*
 * Tests for the catalog sync (TLrCatalogUpdater) and the command that drives it (TStarsToCatalog).
 * The fixture builds a temporary Lightroom-style catalog of eight file rows and a collection of
 * seven items holding every kind of personal rating. A test starts the updater on its own thread,
 * spins the event loop with qWaitFor until Terminated fires or Running turns false, then reads the
 * ratings back by row id. The cases cover skipping unchanged ratings, working from a snapshot
 * taken at Start, prompt destruction from three kinds of wait, and the command's progress, cancel,
 * chooser and error messages.
 */
#include "collection/U_LrCatalogUpdater.h"
#include "session/U_StarsToCatalog.h"
#include "collection/U_VelkFileList.h"

#include "support/CatalogBuilder.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A catalog of eight files and a collection that knows some of them, with every kind of
// personal rating the sync must translate.
class CatalogUpdater : public ::testing::Test {
protected:
  // Members initialise in declaration order, so dir must come before path and root, which both
  // call dir.filePath.
  QTemporaryDir dir;
  // The catalog name holds a non-ASCII letter, so every test here also runs against such a path.
  QString path = dir.filePath(QStringLiteral("Main ö.lrcat"));
  // root ends in a slash so AddItem can append "2021/..." directly; the same string becomes the
  // catalog's root folder.
  QString root = dir.filePath(QStringLiteral("Photos/"));
  TScriptedUserInterface ui;
  TVelkFileList files;

  // base and ext are the name parts given to AddFile, stored is the rating written when the
  // catalog is built, and inFolder false files the row under folder id 9999, which no folder row
  // has.
  struct Row { const char* base; const char* ext; int stored; int expected; bool inFolder = true; };
  // expected: the rating after a complete sync
  std::vector<Row> rows = {
      {"rejected", "jpg", 1, 0},      // LocalRating -1
      {"local", "CR2", 0, 3},         // LocalRating 3
      {"voted high", "jpg", 2, 5},    // RatingMe 9 with votes
      {"voted low", "jpg", 4, 0},     // RatingMe -3 with votes
      {"not voted", "jpg", 4, 2},     // RatingMe 5 without votes: LocalRating 2 counts
      {"unknown", "jpg", 3, 3},       // not in the collection
      {"Case", "JPG", 1, 4},          // in the collection as ".../case.jpg"
      {"rejected", "jpg", 2, 2, false},  // no folder row: a bare name matches no picture
  };
  // The ids AddFile returned, in the order of rows, so StoredRatings and Ratings line up entry for
  // entry.
  std::vector<qint64> ids;

  // The arguments are local rating, own votes and own rating; "elsewhere/unknown.jpg" lies in
  // another folder than the catalog's "unknown", and "case.jpg" matches the row "Case.JPG" only by
  // ignoring case.
  void SetUp() override {
    BuildCatalog(TCatalogBuilder::jnRollback);
    AddItem("2021/rejected.jpg", -1);
    AddItem("2021/local.CR2", 3);
    AddItem("2021/voted high.jpg", 1, 2, 9);
    AddItem("2021/voted low.jpg", 2, 1, -3);
    AddItem("2021/not voted.jpg", 2, 0, 5);
    AddItem("2021/case.jpg", 4);
    AddItem("elsewhere/unknown.jpg", 5);
  }

  // Called again for each locking case in FailuresAreReportedWithSQLitesMessage to get a catalog
  // with that case's journal mode; ids is refilled each time.
  void BuildCatalog(TCatalogBuilder::TJournal journal) {
    TCatalogBuilder b(path, journal);
    const qint64 folder = b.AddFolder(b.AddRoot(root), "2021/");
    ids.clear();
    for (const Row& r : rows)
      ids.push_back(b.AddFile(r.inFolder ? folder : 9999, r.base, r.ext, r.stored));
  }

  // votesMe and ratingMe fill the first two counter slots; the all-users counters stay 0.
  void AddItem(const QString& name, int local, int votesMe = 0, int ratingMe = 0) {
    TVelkFileItem* item = files.Add();
    item->SetFilename(root + name);
    item->SetLocalRating(local);
    item->SetCounters(votesMe, ratingMe, 0, 0);
  }

  // toInt turns a NULL rating into 0, so this cannot tell NULL from zero;
  // WritesOnlyTheRatingsThatChange reads the QVariants directly for that.
  std::vector<int> StoredRatings() const {
    std::vector<int> ratings;
    for (qint64 id : ids) ratings.push_back(CatalogRating(path, id).toInt());
    return ratings;
  }
  // Takes the expected rating for the first syncedRows rows and the built rating for the rest;
  // Ratings(true, 2) gives {0, 3, 2, 4, 4, 3, 1, 2}.
  std::vector<int> Ratings(bool synced, size_t syncedRows = SIZE_MAX) const {
    std::vector<int> ratings;
    for (size_t i = 0; i < rows.size(); ++i)
      ratings.push_back(synced && i < syncedRows ? rows[i].expected : rows[i].stored);
    return ratings;
  }
};

// The position signal arrives on the main thread once per row, before that row, counting from 0 of
// 8 and naming the row's base name.
TEST_F(CatalogUpdater, WritesEffectiveRatingsAndLeavesEverythingElseAlone) {
  const QString before = DumpCatalogExceptRatings(path);
  TLrCatalogUpdater updater(&files, path);
  // A zero pause between rows keeps the run short; DestroyingARunningUpdaterReturnsPromptly uses
  // 60 s to hold the thread inside the pause.
  updater.SetRowPause(0ms);
  QStringList seen;
  QObject::connect(&updater, &TLrCatalogUpdater::OnPositionChanged, [&](TLrCatalogUpdater* u) {
    EXPECT_EQ(QThread::currentThread(), qApp->thread());
    seen << QStringLiteral("%1/%2 %3").arg(u->Position()).arg(u->Total()).arg(u->CurrentFile());
  });
  bool ended = false;
  QObject::connect(&updater, &TLrCatalogUpdater::Terminated, [&] { ended = true; });
  updater.Start();
  // qWaitFor processes events, which the queued signals need before the lambdas above can run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));

  EXPECT_FALSE(updater.Running());
  EXPECT_EQ(updater.LastError(), "");
  // The last "rejected" is the row without a folder: it is still reported though no picture
  // matches it, and it keeps its stored 2.
  EXPECT_EQ(seen, QStringList({"0/8 rejected", "1/8 local", "2/8 voted high", "3/8 voted low",
                               "4/8 not voted", "5/8 unknown", "6/8 Case", "7/8 rejected"}));
  EXPECT_EQ(StoredRatings(), Ratings(true));
  EXPECT_EQ(DumpCatalogExceptRatings(path), before);
}

// Lightroom leaves an unrated picture's rating NULL; a sync writes only what changes.
TEST_F(CatalogUpdater, WritesOnlyTheRatingsThatChange) {
  {
    // Replaces the fixture's catalog with five files; AddFile without a rating leaves the column
    // NULL.
    TCatalogBuilder b(path);
    const qint64 folder = b.AddFolder(b.AddRoot(root), "2021/");
    ids = {b.AddFile(folder, "unrated", "jpg"),          // NULL, unrated here: stays NULL
           b.AddFile(folder, "rated", "jpg"),            // NULL, 3 stars here
           b.AddFile(folder, "same", "jpg", 4),          // 4 in both: no write
           b.AddFile(folder, "cleared", "jpg", 2),       // 2, unrated here: 0
           b.AddFile(folder, "rejected", "jpg")};        // NULL, rejected here: stays NULL
    // The trigger logs every UPDATE of rating into a side table, so the test counts real writes
    // rather than only final values.
    b.Exec("CREATE TABLE written (rootFile INTEGER)");
    b.Exec("CREATE TRIGGER count_writes AFTER UPDATE OF rating ON Adobe_images"
           " BEGIN INSERT INTO written VALUES (new.rootFile); END");
  }
  files.Clear();
  AddItem("2021/unrated.jpg", 0);
  AddItem("2021/rated.jpg", 3);
  AddItem("2021/same.jpg", 4);
  AddItem("2021/cleared.jpg", 0);
  AddItem("2021/rejected.jpg", -1);
  TLrCatalogUpdater updater(&files, path);
  updater.SetRowPause(0ms);
  bool ended = false;
  QObject::connect(&updater, &TLrCatalogUpdater::Terminated, [&] { ended = true; });
  updater.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
  EXPECT_EQ(updater.LastError(), "");
  const QVariantList ratings = {CatalogRating(path, ids[0]), CatalogRating(path, ids[1]), CatalogRating(path, ids[2]),
                                CatalogRating(path, ids[3]), CatalogRating(path, ids[4])};
  // A default-constructed QVariant stands for a NULL column here.
  EXPECT_EQ(ratings, QVariantList({QVariant(), 3, 4, 0, QVariant()}));
  QVariantList written;
  for (const QVariantList& row : QueryCatalog(path, "SELECT rootFile FROM written ORDER BY rootFile")) written << row[0];
  // Only "rated" and "cleared" were written; "same" already held 4, and the two NULL rows with no
  // rating to set were left untouched.
  EXPECT_EQ(written, QVariantList({ids[1], ids[3]}));
}

// The collection is emptied and refilled right after Start, yet the full expected ratings arrive,
// so the updater must work from a copy taken at Start.
TEST_F(CatalogUpdater, WorksFromTheCollectionAsItWasWhenStarted) {
  TLrCatalogUpdater updater(&files, path);
  updater.SetRowPause(0ms);
  bool ended = false;
  QObject::connect(&updater, &TLrCatalogUpdater::Terminated, [&] { ended = true; });
  updater.Start();
  // The window refills the collection while the sync runs.
  files.Clear();
  AddItem("2021/rejected.jpg", 5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
  EXPECT_EQ(StoredRatings(), Ratings(true));
}

// Each case stops the thread in another wait; none may keep the destructor waiting.
TEST_F(CatalogUpdater, DestroyingARunningUpdaterReturnsPromptly) {
  // Each value parks the worker thread in a different wait before the updater is destroyed.
  enum Where { InThePause, WaitingForItsNotification, WaitingForALock };
  for (Where where : {InThePause, WaitingForItsNotification, WaitingForALock}) {
    SCOPED_TRACE(where);
    std::unique_ptr<TCatalogLock> lightroom;
    // An exclusive transaction held by another connection makes the updater's catalog access wait
    // on its busy timeout.
    if (where == WaitingForALock) lightroom = std::make_unique<TCatalogLock>(path, "BEGIN EXCLUSIVE");
    auto updater = std::make_unique<TLrCatalogUpdater>(&files, path);
    updater->SetRowPause(where == InThePause ? 60s : 0ms);
    // A 60 s busy timeout would outlast the 10 s bound below unless destruction breaks the wait.
    updater->SetBusyTimeout(60000);
    int positions = 0;
    QObject::connect(updater.get(), &TLrCatalogUpdater::OnPositionChanged, [&] { ++positions; });
    updater->Start();
    // In the pause case, waiting for the first position signal ensures the thread is in its 60 s
    // pause after row 0.
    if (where == InThePause)
      ASSERT_TRUE(QTest::qWaitFor([&] { return positions == 1; }, 20000));
    else
      std::this_thread::sleep_for(300ms);  // no events processed: the thread waits for us

    QElapsedTimer timer;
    timer.start();
    // reset runs the destructor, which must stop the thread whichever wait it is in.
    updater.reset();
    EXPECT_LT(timer.elapsed(), 10000);  // a hang, not a speed, is what this catches
    QCoreApplication::processEvents();  // the dropped notifications stay dropped
    EXPECT_LE(positions, 1);
  }
}

// The same catalog and collection, driven through the user-level command and a scripted user
// interface.
class StarsToCatalog : public CatalogUpdater {
protected:
  TStarsToCatalog command{&files, &ui};
  int browsed = 0;

  void SetUp() override {
    CatalogUpdater::SetUp();
    command.SetRowPause(0ms);
    // A 100 ms busy timeout makes the lock cases in FailuresAreReportedWithSQLitesMessage fail
    // quickly instead of waiting.
    command.SetBusyTimeout(100);
    command.OnBrowseForCatalog = [this] { ++browsed; };
  }
  // Execute starts the sync; polling Running through qWaitFor lets the queued progress and message
  // calls reach ui.
  void RunToEnd(const QString& openPath) {
    command.Execute(openPath);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !command.Running(); }, 20000));
  }
};

TEST_F(StarsToCatalog, ShowsProgressAndTheCompletionMessage) {
  RunToEnd(path);
  EXPECT_EQ(StoredRatings(), Ratings(true));

  const TProgressRecord p = ui.Progress();
  EXPECT_EQ(ui.ProgressDialogCount(), 1);
  EXPECT_EQ(p.Title, "Catalog");
  EXPECT_EQ(p.Line1, "Updating catalog...");
  EXPECT_EQ(p.Line2History, QStringList({"rejected", "local", "voted high", "voted low",
                                         "not voted", "unknown", "Case", "rejected"}));
  EXPECT_TRUE(p.Line2Compacted);
  // Progress is reported after each row, as n of 8 for n = 1 to 8, whereas the updater's position
  // signal counts from 0.
  EXPECT_EQ(p.Progress, (std::vector<std::pair<qint64, qint64>>{
                            {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 8}}));
  EXPECT_EQ(p.Starts, 1);
  EXPECT_EQ(p.Stops, 1);

  ASSERT_EQ(ui.Count(), 1);
  EXPECT_EQ(ui.Last().Text, "Catalog ratings have been updated.");
  EXPECT_EQ(ui.Last().Caption, "Velkora");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Information);
}

TEST_F(StarsToCatalog, CancelStopsBeforeTheNextRowWithoutAMessage) {
  // Ratings(true, 2) then shows rows 0 and 1 written and the six others as built.
  ui.CancelProgressAfterPolls(2);  // the user presses cancel while row 1 is shown
  RunToEnd(path);
  EXPECT_EQ(StoredRatings(), Ratings(true, 2));
  EXPECT_EQ(ui.Progress().Line2History, QStringList({"rejected", "local"}));
  EXPECT_EQ(ui.Progress().Stops, 1);
  EXPECT_EQ(ui.Count(), 0);
}

TEST_F(StarsToCatalog, WithoutAnOpenCatalogOffersTheCatalogChooser) {
  for (TMsgResult answer : {TMsgResult::Yes, TMsgResult::No}) {
    ui.Clear();
    browsed = 0;
    ui.QueueMessageResult(answer);
    // Passing a folder rather than an .lrcat path triggers the question; the queued answer is what
    // the dialog returns.
    command.Execute(root);  // a folder is open
    ASSERT_EQ(ui.Count(), 1);
    EXPECT_EQ(ui.Last().Text, "No Lightroom catalog loaded. Do you want to select one?");
    EXPECT_EQ(ui.Last().Caption, "Velkora");
    EXPECT_EQ(ui.Last().Icon, TMsgIcon::Question);
    EXPECT_EQ(ui.Last().Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(browsed, answer == TMsgResult::Yes ? 1 : 0);
  }
  EXPECT_EQ(ui.ProgressDialogCount(), 0);
  EXPECT_EQ(StoredRatings(), Ratings(false));
}

// With no progress dialog available, no updater is created, no message appears and the catalog
// stays as built; qWait lets any queued work run first.
TEST_F(StarsToCatalog, EndsSilentlyWithoutAProgressWindow) {
  ui.SetProgressDialogsAvailable(false);
  command.Execute(path);
  EXPECT_EQ(command.CatalogUpdater(), nullptr);
  QTest::qWait(50);
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_EQ(StoredRatings(), Ratings(false));
}

// The 60 s pause keeps the first sync running, so the second Execute finds it busy.
TEST_F(StarsToCatalog, ASecondRequestWhileRunningIsIgnored) {
  command.SetRowPause(60s);
  command.Execute(path);
  TLrCatalogUpdater* first = command.CatalogUpdater();
  command.Execute(path);
  EXPECT_EQ(command.CatalogUpdater(), first);
  EXPECT_EQ(ui.ProgressDialogCount(), 1);
}  // destroying the command cancels the running sync

TEST_F(StarsToCatalog, FailuresAreReportedWithSQLitesMessage) {
  const QString missing = dir.filePath("gone.lrcat");
  // Fifteen hundred bytes of plain text under a catalog name.
  const QString text = WriteFile(dir, "text.lrcat", QByteArray("not a database\n").repeated(100));
  struct Case {
    const char* name;
    QString catalog;
    TCatalogBuilder::TJournal journal;
    const char* lock;
    QString message;
  } cases[] = {
      {"missing", missing, {}, nullptr, "File not found \"" + missing + "\""},
      {"not a database", text, {}, nullptr,
       "Failed to read database \"" + text + "\" : file is not a database"},
      // Lightroom writing: an exclusive lock on a rollback-journal catalog blocks even
      // reading; otherwise reading works and the first UPDATE fails.
      {"exclusive, rollback journal", path, TCatalogBuilder::jnRollback, "BEGIN EXCLUSIVE",
       "Failed to read database \"" + path + "\" : database is locked"},
      {"reserved, rollback journal", path, TCatalogBuilder::jnRollback, "BEGIN IMMEDIATE",
       "Failed to update database \"" + path + "\" : database is locked"},
      {"exclusive, WAL", path, TCatalogBuilder::jnWal, "BEGIN EXCLUSIVE",
       "Failed to update database \"" + path + "\" : database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    // Only the locking cases use path; the missing and text cases leave the catalog alone.
    if (c.lock) BuildCatalog(c.journal);
    {
      // The lock lives in this block, so it is released once RunToEnd has seen the command stop,
      // before the checks and the next case.
      std::unique_ptr<TCatalogLock> lightroom;
      if (c.lock) lightroom = std::make_unique<TCatalogLock>(path, c.lock);
      RunToEnd(c.catalog);
    }
    ASSERT_EQ(ui.Count(), 1);
    EXPECT_EQ(ui.Last().Text, "Error updating catalog: " + c.message);
    EXPECT_EQ(ui.Last().Caption, "Velkora");
    EXPECT_EQ(ui.Last().Icon, TMsgIcon::Error);
    // A failing run still closes its progress window exactly once.
    EXPECT_EQ(ui.Progress().Stops, 1);
    if (c.lock) {
      // Even where reading worked and the first UPDATE failed, no rating changed.
      EXPECT_EQ(StoredRatings(), Ratings(false));
    }
  }
}

}  // namespace
