// The grid's thumbnails: where each comes from, the order the workers take them in, and
// the wishes that a scroll makes obsolete.

#include "loading/U_ThumbnailService.h"
#include "loading/U_ThumbnailSource.h"
#include "platform/U_ThumbnailCache.h"
#include "support/ImageFiles.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// A JPEG of the given size whose EXIF block has an orientation and, with thumbSize, a
// thumbnail of that size.
QByteArray CameraJpeg(QSize size, int orientation, QSize thumbSize) {
  TTiffBuilder tiff;
  tiff.Short(TTiffBuilder::Ifd0, 0x0112, quint16(orientation));
  if (!thumbSize.isEmpty()) tiff.Thumbnail(EncodeJpeg(OrientationPattern(thumbSize.width(), thumbSize.height())));
  return WithExif(EncodeJpeg(OrientationPattern(size.width(), size.height())), tiff.Build());
}

}  // namespace

TEST(ThumbnailOrder, VisibleRowsFirstThenAScreenAheadInTheScrollingDirection) {
  const struct {
    const char* Name;
    int First, Last, Count, Direction;
    std::vector<int> Rows;
  } cases[] = {
      {"down: the next screen", 4, 6, 20, 1, {4, 5, 6, 7, 8, 9}},
      {"up: the screen before, nearest first", 4, 6, 20, -1, {4, 5, 6, 3, 2, 1}},
      {"ahead stops at the end", 16, 18, 20, 1, {16, 17, 18, 19}},
      {"ahead stops at the start", 1, 3, 20, -1, {1, 2, 3, 0}},
      {"a last row beyond the model is cut", 8, 12, 10, 1, {8, 9}},
      {"nothing visible", -1, -1, 10, 1, {}},
      {"an empty model", 0, 5, 0, 1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(WantedRows(c.First, c.Last, c.Count, c.Direction), c.Rows) << c.Name;
}

TEST(GridThumbnail, TakesTheCacheThenALargeEnoughExifThumbnailThenMakesOneUpright) {
  QTemporaryDir dir;
  // Orientation 6: stored landscape, shown portrait.
  const QString bigThumb = WriteFile(dir, "big.jpg", CameraJpeg({1200, 800}, 6, {160, 120}));
  const QString smallThumb = WriteFile(dir, "small.jpg", CameraJpeg({1200, 800}, 6, {80, 60}));
  const QString noThumb = WriteFile(dir, "none.jpg", CameraJpeg({1200, 800}, 1, {}));
  const QString broken = WriteFile(dir, "broken.jpg", QByteArray("\xFF\xD8\xFF\xE0 not a picture"));
  const TThumbnailCache cache;

  QImage t;
  EXPECT_EQ(GridThumbnail(bigThumb, 148, t), TGridThumbSource::ExifThumbnail);
  EXPECT_EQ(t.size(), QSize(111, 148));  // 120 x 160 upright, fitted into 148
  QImage stored;
  EXPECT_FALSE(cache.Lookup(bigThumb, 148, stored)) << "an EXIF thumbnail is smaller than the cache's entries";

  // Too small for the cell: made from the picture, upright, and kept in the desktop cache.
  EXPECT_EQ(GridThumbnail(smallThumb, 148, t), TGridThumbSource::Made);
  EXPECT_EQ(t.size(), QSize(98, 148));
  ASSERT_TRUE(cache.Lookup(smallThumb, 148, stored));
  EXPECT_EQ(stored.size(), QSize(170, 256));
  EXPECT_EQ(GridThumbnail(smallThumb, 148, t), TGridThumbSource::Cache);
  EXPECT_EQ(t.size(), QSize(98, 148));

  EXPECT_EQ(GridThumbnail(noThumb, 148, t), TGridThumbSource::Made);
  EXPECT_EQ(t.size(), QSize(148, 98));

  EXPECT_EQ(GridThumbnail(broken, 148, t), TGridThumbSource::None);
  EXPECT_TRUE(cache.HasValidFailure(broken));
}

TEST(ThumbnailService, MakesTheWantedAndTellsAFailureAsAState) {
  QTemporaryDir dir;
  const QString good = WriteFile(dir, "good.jpg", CameraJpeg({600, 400}, 1, {160, 120}));
  const QString bad = WriteFile(dir, "bad.jpg", "not a picture at all");
  TThumbnailService service;
  QSignalSpy arrived(&service, &TThumbnailService::ThumbnailArrived);
  EXPECT_EQ(service.State(good), TThumbState::Missing);
  service.Want({good, bad});
  ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.count() == 2; }, 20000));
  EXPECT_EQ(service.State(good), TThumbState::Ready);
  EXPECT_EQ(service.Thumbnail(good).size(), QSize(148, 111));
  EXPECT_EQ(service.State(bad), TThumbState::Failed);
  EXPECT_GT(service.CacheBytes(), 0);

  // A new size keeps the old picture on show until its replacement comes.
  service.SetThumbSize(100);
  EXPECT_EQ(service.State(good), TThumbState::Missing);
  EXPECT_FALSE(service.Thumbnail(good).isNull());
  service.Want({good, bad});  // the failure is not tried again
  ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.count() == 3; }, 20000));
  EXPECT_EQ(service.Thumbnail(good).size(), QSize(100, 75));
  QTest::qWait(50);
  EXPECT_EQ(arrived.count(), 3);
}

// A maker that holds its first picture until the test lets it go, and notes every start.
class THeldMaker {
 public:
  TThumbMaker Maker() {
    return [this](const QString& path, int, QImage& thumbnail) {
      std::unique_lock lock(fLock);
      fStarted << path;
      fChanged.notify_all();
      fChanged.wait(lock, [&] { return fReleased; });
      thumbnail = QImage(8, 8, QImage::Format_RGB32);
      thumbnail.fill(Qt::gray);
      return true;
    };
  }
  bool WaitStarted(int n) {
    std::unique_lock lock(fLock);
    return fChanged.wait_for(lock, std::chrono::seconds(10), [&] { return fStarted.size() >= n; });
  }
  void Release() {
    const std::lock_guard guard(fLock);
    fReleased = true;
    fChanged.notify_all();
  }
  QStringList Started() {
    const std::lock_guard guard(fLock);
    return fStarted;
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  QStringList fStarted;
  bool fReleased = false;
};

TEST(ThumbnailService, CellsScrolledAwayAreDroppedBeforeTheyStart) {
  THeldMaker held;
  TThumbnailService service(nullptr, held.Maker(), 1);
  QSignalSpy arrived(&service, &TThumbnailService::ThumbnailArrived);
  service.Want({"a", "b", "c", "d"});
  ASSERT_TRUE(held.WaitStarted(1));
  EXPECT_EQ(service.QueuedCount(), 3);
  // Scrolled on: b and c left the screen, d stays, e and f came; a is being made already
  // and is not asked for twice.
  service.Want({"a", "d", "e", "f"});
  EXPECT_EQ(service.DroppedCount(), 2);
  EXPECT_EQ(service.QueuedCount(), 3);
  held.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.count() == 4; }, 10000));
  EXPECT_EQ(held.Started(), QStringList({"a", "d", "e", "f"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return service.WorkersRunning() == 0; }, 10000));
}

TEST(ThumbnailService, NeverMoreWorkersThanAllowedAndTheyStopWhenTheServiceGoes) {
  THeldMaker held;
  auto service = std::make_unique<TThumbnailService>(nullptr, held.Maker(), 2);
  QStringList many;
  for (int i = 0; i < 20; ++i) many << QString::number(i);
  service->Want(many);
  ASSERT_TRUE(held.WaitStarted(2));
  QTest::qWait(30);
  EXPECT_EQ(held.Started().size(), 2);
  EXPECT_EQ(service->WorkersRunning(), 2);
  // The window closes while both are making a picture: the queue goes, the two finish
  // their picture and hand nothing over, and the service ends without taking the rest.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.Release();
  });
  service.reset();
  later.join();
  EXPECT_EQ(held.Started().size(), 2);
}
