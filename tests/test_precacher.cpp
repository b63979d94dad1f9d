/*
 * Tests the precaching pass: its progress percentages, how a runner started over scanned items
 * reads ratings into them and fills the thumbnail cache, how a bare TPrecacher pass hands metadata
 * to its callbacks, and how stopping or destroying a runner mid-pass behaves. The PrecacherRun
 * fixture owns a temporary folder, a file collection and a runner. It records each progress value
 * and counts Ended signals, and it forwards rating changes to the collection. Waits go through
 * QTest::qWaitFor or qWait, which run the event loop so that signals sent from the pass arrive on
 * the test thread.
 */
#include "loading/U_Precacher.h"

#include "Common/U_FileNames.h"
#include "collection/U_PrecacheRunner.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_XmpData.h"
#include "loading/U_ThumbnailSource.h"
#include "session/U_FolderOpener.h"
#include "session/U_RatingClient.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(Precacher, ProgressValuesHalvesToEven) {
  const auto values = [](int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(PrecacheProgress(i, count));
    return v;
  };
  EXPECT_EQ(values(4), std::vector<int>({0, 25, 50, 75}));
  EXPECT_EQ(values(8), std::vector<int>({0, 12, 25, 38, 50, 62, 75, 88}));
  // A value is reported before each item, so the last one is below 100; one item reports only 0.
  EXPECT_EQ(values(1), std::vector<int>({0}));
}

class PrecacherRun : public ::testing::Test {
protected:
  QTemporaryDir dir;
  TScriptedUserInterface ui;
  std::unique_ptr<TVelkFileList> files = std::make_unique<TVelkFileList>();
  // Ends before the collection whose items it writes into, as the session ends them.
  std::unique_ptr<TPrecacheRunner> precachers = std::make_unique<TPrecacheRunner>();
  std::vector<int> progress;
  // Run waits for exactly one Ended, so each test that starts several passes checks this count
  // itself.
  int ended = 0;

  void SetUp() override {
    QObject::connect(precachers.get(), &TPrecacheRunner::Progress,
                     [this](int value, bool, bool) { progress.push_back(value); });
    QObject::connect(precachers.get(), &TPrecacheRunner::Ended, [this] { ++ended; });
    // As the session ties them: a rating read that differs tells the collection.
    QObject::connect(precachers.get(), &TPrecacheRunner::RatingChanged, [this] { files->DoFileChanged(); });
  }

  QString Jpeg(const QString& name) {
    const QString path = dir.filePath(name);
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    img.save(path, "JPEG", 90);
    return path;
  }

  // Each entry pairs a filename with the collection's shared item, so the pass writes into items
  // that stay alive even if the collection is cleared, as the refill test relies on.
  std::vector<TScannedFile> Scanned() const {
    std::vector<TScannedFile> scanned;
    for (int i = 0; i < files->Count(); ++i) scanned.push_back({files->GetItem(i)->Filename(), files->SharedItem(i)});
    return scanned;
  }

  // Runs the collection's precacher over its items and waits for its end.
  void Run(bool thumbs) {
    precachers->Start(dir.path(), Scanned(), thumbs);
    // Times out after 20 seconds rather than hanging when the pass never ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 20000));
  }
};

TEST_F(PrecacherRun, ReadsRatingsIntoItemsAndFillsTheThumbnailCache) {
  const QString rated = Jpeg("a.jpg");
  TXmpData xmp;
  xmp.SetXmpRating(4);
  // a.jpg gets rating 4 through its own metadata; b.NEF gets rating 2 through a TXmpData built
  // with true, which the later HasSidecar check shows went into a sidecar.
  ASSERT_TRUE(xmp.UpdateRatings(rated, true));
  const QString raw = WriteFile(dir, "b.NEF", "raw");
  TXmpData sidecar(true);
  sidecar.SetXmpRating(2);
  ASSERT_TRUE(sidecar.UpdateRatings(raw, false));
  Jpeg("c.jpg");
  Jpeg("d.jpg");
  for (const char* n : {"a.jpg", "b.NEF", "c.jpg", "d.jpg"}) files->Add()->SetFilename(dir.filePath(n));
  int changes = 0;
  QObject::connect(files.get(), &TVelkFileList::OnFileChanged, [&] { ++changes; });

  Run(true);
  // Four items give 0, 25, 50 and 75.
  EXPECT_EQ(progress, std::vector<int>({0, 25, 50, 75}));  // delivered on this thread, in order
  EXPECT_EQ(files->GetItem(0)->LocalRating(), 4);
  EXPECT_EQ(files->GetItem(1)->LocalRating(), 2);
  EXPECT_TRUE(files->GetItem(1)->HasSidecar());
  // The wait lets queued OnFileChanged signals arrive before they are counted.
  QTest::qWait(50);
  EXPECT_GE(changes, 2);  // delivered on this thread, not the precacher's

  // The thumbnails are in the cache now: a second pass finds them.
  QImage thumb;
  EXPECT_TRUE(GetThumbFromCache(thumb, rated, 1024, 1));  // from the cache only
  EXPECT_FALSE(thumb.isNull());
}

TEST_F(PrecacherRun, APassHandsOverMetadataOnlyWhenAskedAndLeavesTheCacheAlone) {
  const QString path = Jpeg("only.jpg");
  const QString raw = WriteFile(dir, "x.NEF", "raw");
  for (const bool ratings : {true, false}) {
    // The pass runs synchronously on this thread, and a default stop_token can never be stopped,
    // so every file is visited.
    TPrecacher pass(dir.path());
    pass.AddFile(path);
    pass.AddFile(raw);
    pass.LoadRating = ratings;
    QStringList seen;
    pass.OnLoadRating = [&](int index, const QString& file, const TImageParams& params) {
      seen << QString("%1 %2 %3").arg(index).arg(ExtractFileName(file)).arg(params.Width);
    };
    std::vector<int> values;
    pass.OnProgress = [&](int value, bool, bool) { values.push_back(value); };
    pass.Execute(std::stop_token());
    // Only a JPEG's metadata is read; the RAW file's rating comes from its sidecar.
    EXPECT_EQ(seen, ratings ? QStringList({"0 only.jpg 320", "1 x.NEF 0"}) : QStringList());
    EXPECT_EQ(values, std::vector<int>({0, 50}));
  }
  QImage thumb;
  // Neither pass fills the cache, so the thumbnail lookup fails.
  EXPECT_FALSE(GetThumbFromCache(thumb, path, 1024, 1));
}

TEST_F(PrecacherRun, ARefillDuringThePassAndClosingStopSafely) {
  for (int i = 0; i < 40; ++i) Jpeg(QString("p%1.jpg").arg(i));
  for (int i = 0; i < 40; ++i) files->Add()->SetFilename(dir.filePath(QString("p%1.jpg").arg(i)));
  precachers->Start(dir.path(), Scanned(), true);
  files->Clear();  // the items it holds stay valid for it
  precachers->Stop();
  EXPECT_TRUE(QTest::qWaitFor([&] { return precachers->Running() == 0; }, 5000));
  // Fewer than 40 values show that the pass stopped before finishing.
  EXPECT_LT(progress.size(), 40u);

  // Ending the runner while a pass runs waits for it; the collection goes afterwards.
  for (int i = 0; i < 40; ++i) files->Add()->SetFilename(dir.filePath(QString("p%1.jpg").arg(i)));
  precachers->Start(dir.path(), Scanned(), true);
  // The runner goes first, while the collection still exists, matching the fixture's order.
  precachers.reset();
  files.reset();
}

TEST_F(PrecacherRun, AScanStartsOnePrecacherPerFolder) {
  Jpeg("top.jpg");
  QDir(dir.path()).mkdir("sub");
  Jpeg("sub/inner.jpg");
  TRatingClient ratingClient(*files, files->Settings(), &ui);
  TFolderOpener opener(*files, ratingClient, ui);
  int started = 0;
  QObject::connect(&opener, &TFolderOpener::StartPrecacher,
                   [&](const QString& folder, const std::vector<TScannedFile>& scanned, bool thumbs) {
                     ++started;
                     precachers->Start(folder, scanned, thumbs);
                   });
  ASSERT_TRUE(opener.BrowseFolder(dir.path(), true, false));
  // The top folder and "sub" each get one precacher, and each of them must end.
  EXPECT_EQ(started, 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 10000));
}

}  // namespace
