#include "loading/U_Precacher.h"

#include "Common/U_AppSettings.h"
#include "collection/U_FolderOpener.h"
#include "collection/U_VelkFileList.h"
#include "collection/U_XmpData.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"
#include "loading/U_ThumbnailSource.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>

namespace {

TEST(Precacher, ProgressValuesHalvesToEven) {
  const auto values = [](int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(PrecacheProgress(i, count));
    return v;
  };
  EXPECT_EQ(values(4), std::vector<int>({0, 25, 50, 75}));
  EXPECT_EQ(values(8), std::vector<int>({0, 12, 25, 38, 50, 62, 75, 88}));
  EXPECT_EQ(values(1), std::vector<int>({0}));
}

class PrecacherRun : public ::testing::Test {
protected:
  QTemporaryDir dir;
  TScriptedUserInterface ui;
  TVelkFileList files{&ui};

  QString Jpeg(const QString& name) {
    const QString path = dir.filePath(name);
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    img.save(path, "JPEG", 90);
    return path;
  }

  // Runs a precacher over the collection's items and waits for its end.
  std::vector<int> Run(bool thumbs, bool ratings) {
    auto* p = new TPrecacher(dir.path());
    for (int i = 0; i < files.Count(); ++i) p->AddFile(files.GetItem(i)->Filename(), files.SharedItem(i));
    p->PrecacheThumbs = thumbs;
    p->LoadRating = ratings;
    auto progress = std::make_shared<std::vector<int>>();
    auto lock = std::make_shared<std::mutex>();
    p->OnProgress = [=](TPrecacher*, int value, bool, bool) {
      const std::lock_guard g(*lock);
      progress->push_back(value);
    };
    QPointer<TPrecacher> alive(p);
    p->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 20000));  // it deletes itself
    const std::lock_guard g(*lock);
    return *progress;
  }
};

TEST_F(PrecacherRun, ReadsRatingsIntoItemsAndFillsTheThumbnailCache) {
  const QString rated = Jpeg("a.jpg");
  TXmpData xmp;
  xmp.SetXmpRating(4);
  ASSERT_TRUE(xmp.UpdateRatings(rated, true));
  const QString raw = WriteFile(dir, "b.NEF", "raw");
  TXmpData sidecar(true);
  sidecar.SetXmpRating(2);
  ASSERT_TRUE(sidecar.UpdateRatings(raw, false));
  Jpeg("c.jpg");
  Jpeg("d.jpg");
  for (const char* n : {"a.jpg", "b.NEF", "c.jpg", "d.jpg"}) files.Add()->SetFilename(dir.filePath(n));
  int changes = 0;
  files.OnFileChanged = [&](TVelkFileList*) { ++changes; };

  EXPECT_EQ(Run(true, true), std::vector<int>({0, 25, 50, 75}));
  EXPECT_EQ(files.GetItem(0)->LocalRating(), 4);
  EXPECT_EQ(files.GetItem(1)->LocalRating(), 2);
  EXPECT_TRUE(files.GetItem(1)->HasSidecar());
  QTest::qWait(50);
  EXPECT_GE(changes, 2);  // delivered on this thread, not the precacher's

  // The thumbnails are in the cache now: a second pass finds them.
  QImage thumb;
  EXPECT_TRUE(GetThumbFromCache(thumb, rated, 1024, 1));  // from the cache only
  EXPECT_FALSE(thumb.isNull());
}

TEST_F(PrecacherRun, WithoutThumbnailsTheCacheIsLeftAlone) {
  const QString path = Jpeg("only.jpg");
  files.Add()->SetFilename(path);
  EXPECT_EQ(Run(false, true), std::vector<int>({0}));
  QImage thumb;
  EXPECT_FALSE(GetThumbFromCache(thumb, path, 1024, 1));
  EXPECT_EQ(Run(false, false), std::vector<int>({0}));
}

TEST_F(PrecacherRun, ARefillDuringThePassAndClosingStopSafely) {
  for (int i = 0; i < 40; ++i) Jpeg(QString("p%1.jpg").arg(i));
  for (int i = 0; i < 40; ++i) files.Add()->SetFilename(dir.filePath(QString("p%1.jpg").arg(i)));
  auto* p = new TPrecacher(dir.path());
  for (int i = 0; i < files.Count(); ++i) p->AddFile(files.GetItem(i)->Filename(), files.SharedItem(i));
  p->PrecacheThumbs = true;
  p->LoadRating = true;
  QPointer<TPrecacher> alive(p);
  p->start();
  files.Clear();  // the items it holds stay valid for it
  TPrecacher::CancelAndWaitAll();
  EXPECT_TRUE(p->isFinished());
  EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
}

TEST_F(PrecacherRun, AScanStartsOnePrecacherPerFolder) {
  Jpeg("top.jpg");
  QDir(dir.path()).mkdir("sub");
  Jpeg("sub/inner.jpg");
  IOpenerView view;
  TFolderOpener opener(files, ui, view);
  int started = 0, finished = 0;
  QObject here;  // so that the end notification is delivered on this thread, as the window's is
  opener.OnStartPrecacher = [&](const QString& folder, const std::vector<TScannedFile>& scanned, bool thumbs) {
    auto* p = new TPrecacher(folder);
    for (const TScannedFile& f : scanned) p->AddFile(f.Path, f.Item);
    p->PrecacheThumbs = thumbs;
    p->LoadRating = true;
    QObject::connect(p, &QThread::finished, &here, [&] { ++finished; });
    ++started;
    p->start();
  };
  ASSERT_TRUE(opener.BrowseFolder(dir.path(), true, false));
  EXPECT_EQ(started, 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 10000));
}

}  // namespace
