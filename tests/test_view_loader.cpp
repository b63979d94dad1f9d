// One image loader serving several views: each view's loader (TViewLoader) over the real
// loader thread, real timers and real JPEG files, with views that record what they were given.

#include "session/U_ViewLoader.h"

#include "Common/U_AppSettings.h"
#include "loading/U_AreaReduce.h"
#include "loading/U_LinkedView.h"
#include "loading/U_MyImageLoader.h"
#include "loading/U_ThumbnailSource.h"
#include "support/ImageFiles.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class TSizedView : public ILinkedView {
public:
  explicit TSizedView(QSize area) : Area(area) {}
  int ViewWidth() const override { return Area.width(); }
  int ViewHeight() const override { return Area.height(); }
  QSize FitArea() const override { return Area; }
  void AssignBitmap(const QImage& bitmap, const QImage& fitted) override {
    ++Assigned;
    Bitmap = bitmap;
    Fitted = fitted;
  }
  void AssignParams(const TImageParams&) override {}
  void ShowStale() override {}
  void ShowFresh() override {}
  void Repaint() override {}

  QSize Area;
  int Assigned = 0;
  QImage Bitmap;
  QImage Fitted;
};

// A view, its loader and what it reported.
struct TShown {
  TSizedView View;
  std::unique_ptr<TViewLoader> Loader;
  bool Done = false;
  ELoadStatus Status = stNone;

  TShown(TMyImageLoader& loader, const TAppSettings& settings, QSize area, std::vector<TShown*>* doneOrder = nullptr)
      : View(area), Loader(std::make_unique<TViewLoader>(loader, &View, settings)) {
    QObject::connect(Loader.get(), &TViewLoader::Loaded, [this, doneOrder](bool done, ELoadStatus status) {
      Status = status;
      if (done && !Done && doneOrder) doneOrder->push_back(this);
      Done = Done || done;
    });
  }
  void Show(const QString& file) {
    Done = false;
    Loader->Show(file, {});
  }
};

class ViewLoader : public ::testing::Test {
protected:
  QTemporaryDir dir;
  TAppSettings settings;
  QObject context;
  std::unique_ptr<TMyImageLoader> loader = std::make_unique<TMyImageLoader>(&context);

  void TearDown() override { loader.reset(); }

  // A camera file of the shared fixtures, copied into the test's folder.
  QString Camera(const QString& name) {
    const QString source = FixturesDir() + "/jpeg/" + name;
    const QString copy = dir.filePath(name);
    return QFile::copy(source, copy) ? copy : QString();
  }

  bool WaitDone(std::initializer_list<const TShown*> shown) {
    return QTest::qWaitFor(
        [&] { return std::all_of(shown.begin(), shown.end(), [](const TShown* s) { return s->Done; }); }, 20000);
  }

  static int Decodes(const TCapturedLog& log, const QString& file) {
    return int(log.Lines().filter(QRegularExpression("^Loaded .* for " + QRegularExpression::escape(file))).size());
  }
};

TEST_F(ViewLoader, TwoViewsShowTwoPicturesAtOnceEachFittedToItsOwnSize) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  const TCapturedLog log;
  const QString canon = Camera("IMG_5910.jpg");   // 1394 x 930
  const QString nikon = Camera("DSCN0010.jpg");   // 640 x 480
  ASSERT_FALSE(canon.isEmpty() || nikon.isEmpty());
  TShown wide(*loader, settings, QSize(640, 400));
  TShown small(*loader, settings, QSize(300, 300));
  wide.Show(canon);
  small.Show(nikon);
  ASSERT_TRUE(WaitDone({&wide, &small}));

  EXPECT_EQ(wide.Status, stFullImage);
  EXPECT_EQ(small.Status, stFullImage);
  EXPECT_EQ(wide.View.Bitmap.size(), QSize(1394, 930));
  EXPECT_EQ(small.View.Bitmap.size(), QSize(640, 480));
  EXPECT_EQ(wide.View.Fitted.size(), QSize(600, 400));
  EXPECT_EQ(small.View.Fitted.size(), QSize(300, 225));
  QImage spare;
  EXPECT_EQ(small.View.Fitted, ScaleForView(small.View.Bitmap, QSize(300, 225), spare));
  EXPECT_EQ(wide.Loader->LoadedFilename(), canon);
  EXPECT_EQ(small.Loader->LoadedFilename(), nikon);

  // The second view turns to the first one's photo: the cached picture serves it, fitted to
  // its own size, without a second decode; the first view's copy stays beside it.
  const qint64 canonKey = wide.View.Bitmap.cacheKey();
  small.Show(canon);
  ASSERT_TRUE(WaitDone({&small}));
  EXPECT_EQ(small.View.Bitmap.cacheKey(), canonKey);
  EXPECT_EQ(small.View.Fitted.size(), QSize(300, 200));
  EXPECT_EQ(Decodes(log, canon), 1);
  EXPECT_FALSE(loader->NeedsFitting(canon, wide.Loader->ViewId(), wide.View.Area));
  EXPECT_FALSE(loader->NeedsFitting(canon, small.Loader->ViewId(), small.View.Area));
  // Both views hold their pictures still.
  EXPECT_EQ(wide.View.Bitmap.cacheKey(), canonKey);
  EXPECT_EQ(wide.View.Fitted.size(), QSize(600, 400));
}

// A photo to show stops the running decode of its own view's photo left behind (tested with
// the collection), never another view's; of the requests waiting, the view that asked last
// is served first.
TEST_F(ViewLoader, ARequestOfOneViewDoesNotStopAnothersAndTheLatestIsServedFirst) {
  const TCapturedLog log;
  const QString big = WriteFile(dir, "big.jpg", EncodeJpeg(GradientPattern(6000, 4000)));
  const QString first = WriteFile(dir, "first.jpg", EncodeJpeg(GradientPattern(1200, 800)));
  const QString last = WriteFile(dir, "last.jpg", EncodeJpeg(GradientPattern(1000, 700)));
  std::vector<TShown*> order;
  TShown decoding(*loader, settings, QSize(800, 600), &order);
  TShown asksFirst(*loader, settings, QSize(800, 600), &order);
  TShown asksLast(*loader, settings, QSize(800, 600), &order);
  decoding.Show(big);
  // Its cycle runs (the only request there was).
  ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Working(); }, 5000));
  asksFirst.Show(first);
  asksLast.Show(last);
  ASSERT_TRUE(WaitDone({&decoding, &asksFirst, &asksLast}));

  EXPECT_EQ(decoding.View.Bitmap.size(), QSize(6000, 4000));
  EXPECT_EQ(decoding.Status, stFullImage);
  EXPECT_EQ(Decodes(log, big), 1);  // decoded to its end, once
  EXPECT_EQ(asksFirst.View.Bitmap.size(), QSize(1200, 800));
  EXPECT_EQ(asksLast.View.Bitmap.size(), QSize(1000, 700));
  EXPECT_EQ(order, (std::vector<TShown*>{&decoding, &asksLast, &asksFirst}));
}

// A view that goes is handed nothing more, also of the decode running for it, while the
// loader goes on serving the others.
TEST_F(ViewLoader, AViewThatGoesIsHandedNothingMore) {
  const QString big = WriteFile(dir, "big.jpg", EncodeJpeg(GradientPattern(6000, 4000)));
  const QString other = WriteFile(dir, "other.jpg", EncodeJpeg(GradientPattern(1200, 800)));
  TShown staying(*loader, settings, QSize(800, 600));
  auto going = std::make_unique<TShown>(*loader, settings, QSize(800, 600));
  going->Show(big);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Working(); }, 5000));
  const int assigned = going->View.Assigned;
  going->Loader.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !loader->Busy(); }, 20000));
  QTest::qWait(50);  // a queued hand-over would arrive now
  EXPECT_EQ(going->View.Assigned, assigned);
  EXPECT_FALSE(loader->isCached(big));  // its decode was stopped

  staying.Show(other);
  ASSERT_TRUE(WaitDone({&staying}));
  EXPECT_EQ(staying.View.Bitmap.size(), QSize(1200, 800));
}

// The magnifier's larger picture is a request of the view's loader: the whole picture at its
// full size although previews are enough for the view, never cached as the photo's picture,
// and answered with nothing once the user moved on or let go.
TEST_F(ViewLoader, TheMagnifiersLargerPictureComesThroughTheViewsLoader) {
  settings.OnlyUsePreviewImage = true;
  const QString big = WriteFile(dir, "big.jpg", EncodeJpeg(GradientPattern(3000, 2000)));
  const QString other = WriteFile(dir, "other.jpg", EncodeJpeg(GradientPattern(1200, 800)));
  QImage thumb;
  ASSERT_TRUE(GetThumbFromCache(thumb, big, 1024, 0));  // the view shows this preview
  TShown shown(*loader, settings, QSize(800, 600));
  struct TAnswer {
    QString File;
    QSize Size;
  };
  std::vector<TAnswer> answers;
  QObject::connect(shown.Loader.get(), &TViewLoader::LargerPicture,
                   [&](const QString& file, const QImage& picture, const TImageParams&) {
                     answers.push_back({file, picture.size()});
                   });
  shown.Show(big);
  ASSERT_TRUE(WaitDone({&shown}));
  ASSERT_EQ(shown.Status, stWinPreview);

  shown.Loader->LoadLarger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 20000));
  EXPECT_EQ(answers.back().File, big);
  EXPECT_EQ(answers.back().Size, QSize(3000, 2000));
  EXPECT_EQ(shown.View.Bitmap.size(), thumb.size());  // the window puts it in view, not the loader
  const std::optional<TLoadResult> cached = loader->CachedFinal(big, true, shown.Loader->ViewId());
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->Status, stWinPreview);

  // Let go at once: nothing comes.
  answers.clear();
  shown.Loader->LoadLarger();
  shown.Loader->AbandonLarger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !loader->Busy(); }, 20000));
  QTest::qWait(50);
  EXPECT_TRUE(answers.empty());

  // Moved on: an empty answer at once, so that the magnifier gives up.
  shown.Loader->LoadLarger();
  shown.Show(other);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].File, big);
  EXPECT_TRUE(answers[0].Size.isEmpty());
  ASSERT_TRUE(WaitDone({&shown}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !loader->Busy(); }, 20000));
  QTest::qWait(50);
  EXPECT_EQ(answers.size(), 1u);
}

}  // namespace
