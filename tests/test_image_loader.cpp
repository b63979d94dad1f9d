// The picture pipeline end to end: the real collection, the real loader thread, a view's
// loader tied to the collection as the window ties them, real timers and real files, with a
// view that records what it was given.

#include "loading/U_AreaReduce.h"
#include "loading/U_MyImageLoader.h"

#include "Common/U_FileNames.h"
#include "Common/U_SyncGate.h"
#include "loading/U_LinkedView.h"
#include "collection/U_VelkFileList.h"
#include "session/U_CollectionLoading.h"
#include "session/U_ViewLoader.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_ImageParams.h"
#include "loading/U_StartupDecode.h"
#include "loading/U_ThumbnailSource.h"
#include "platform/U_ThumbnailCache.h"
#include "support/ImageFiles.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QColorSpace>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {

class TRecordingView : public ILinkedView {
public:
  int ViewWidth() const override { return 1280; }
  int ViewHeight() const override { return 800; }
  QSize FitArea() const override { return Area; }
  void AssignBitmap(const QImage& bitmap, const QImage& fitted) override {
    Sizes.push_back(bitmap.size());
    Bitmap = bitmap;
    Fitted = fitted;
    Stale = false;
  }
  void AssignParams(const TImageParams& params) override { Params = params; }
  void ShowStale() override { Stale = true; }
  void ShowFresh() override { Stale = false; }
  void Repaint() override { ++Repaints; }

  QSize Area{1280, 800};
  std::vector<QSize> Sizes;
  QImage Bitmap;
  QImage Fitted;
  bool Stale = false;
  TImageParams Params;
  int Repaints = 0;
};

struct TLoadedEvent {
  bool Done;
  ELoadStatus Status;
  QString Current;  // the current photo when the event came
};

class ImageLoader : public ::testing::Test {
protected:
  QTemporaryDir dir;
  TScriptedUserInterface ui;
  TRecordingView view;
  QObject context;  // where the loader's results are delivered
  std::unique_ptr<TVelkFileList> files;
  std::unique_ptr<TMyImageLoader> imageLoader;
  std::unique_ptr<TViewLoader> viewLoader;
  std::unique_ptr<TCollectionLoading> tie;
  std::vector<TLoadedEvent> events;

  void SetUp() override { MakeList(); }
  void TearDown() override { EndList(); }

  // A new collection and loader, with the view and the events as at a fresh start.
  void Restart() {
    EndList();
    view = TRecordingView();
    events.clear();
    MakeList();
  }

  // In the order the window ends them: the tie, the view's loader, the loader, the collection.
  void EndList() {
    tie.reset();
    viewLoader.reset();
    imageLoader.reset();
    files.reset();
  }

  void MakeList() {
    files = std::make_unique<TVelkFileList>();
    imageLoader = std::make_unique<TMyImageLoader>(&context);
    viewLoader = std::make_unique<TViewLoader>(*imageLoader, &view, files->Settings());
    tie = std::make_unique<TCollectionLoading>(*files, *viewLoader);
    QObject::connect(files.get(), &TVelkFileList::OnLoaded, [this](bool done, ELoadStatus status) {
      const TVelkFileItem* current = files->CurrentFile();
      events.push_back({done, status, current ? current->FileTitle() : QString()});
    });
  }

  // A camera-like JPEG: a gradient of the given size with a 160 x 120 EXIF thumbnail.
  QString Photo(const QString& name, int width = 1200, int height = 800) {
    const QByteArray thumb = EncodeJpeg(GradientPattern(160, 120), 80);
    const QByteArray tiff = TTiffBuilder()
                                .Ascii(TTiffBuilder::Ifd0, 0x010F, "Canon")
                                .Ascii(TTiffBuilder::Ifd0, 0x0110, "Canon EOS 6D")
                                .Thumbnail(thumb)
                                .Build();
    return WriteFile(dir, name, WithExif(EncodeJpeg(GradientPattern(width, height)), tiff));
  }

  void Open(const QStringList& paths) {
    for (const QString& p : paths) files->Add()->SetFilename(p);
    files->Init(dir.path());
  }

  // Waits for the final picture of the current photo and the end of its cycle (the cache
  // is written after the notification).
  bool WaitDone(int timeoutMs = 20000) {
    const QString title = files->CurrentFile()->FileTitle();
    return QTest::qWaitFor(
        [&] {
          return !imageLoader.get()->Working() &&
                 std::any_of(events.begin(), events.end(),
                             [&](const TLoadedEvent& e) { return e.Done && e.Current == title; });
        },
        timeoutMs);
  }

  QStringList Cached() const {
    QStringList out;
    for (int i = 0; i < TMyImageLoader::CacheSlots; ++i)
      out << ExtractFileName(imageLoader.get()->CacheFilename(i));
    return out;
  }
};

TEST_F(ImageLoader, ShowsTheFullPictureAndFillsTheSummary) {
  const QString a = Photo("a.jpg", 4000, 3000);
  Open({a});
  files->DisplayCurrent(false, false);  // as the window does after the scan's sort
  ASSERT_TRUE(WaitDone());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().Status, stFullImage);
  // Shown once, although opening displays the first photo more than once.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const TLoadedEvent& e) { return e.Done; }), 1);
  EXPECT_EQ(view.Bitmap.size(), QSize(4000, 3000));
  EXPECT_EQ(view.Params.Width, 4000);
  EXPECT_TRUE(viewLoader->IsCurrentFileLoaded());
  EXPECT_EQ(files->CurrentFile()->ExifInfo1(), "Canon EOS 6D");
  EXPECT_TRUE(files->CurrentFile()->ExifInfo4().endsWith("12.0 MP (4000 x 3000)"));
  EXPECT_EQ(Cached(), QStringList({"a.jpg", "", "", ""}));
  EXPECT_EQ(imageLoader.get()->CacheStatus(0), stFullImage);
}

TEST_F(ImageLoader, RapidPagingShowsOnlyThePhotoWhereItStops) {
  QStringList paths;
  for (int i = 0; i < 6; ++i) paths << Photo(QString("p%1.jpg").arg(i));
  Open(paths);
  ASSERT_TRUE(WaitDone());
  events.clear();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(files->NextFile());
    QTest::qWait(20);
  }
  ASSERT_TRUE(WaitDone());
  // The photos paged over were requested in passing, each decode abandoned or cached
  // unseen when the user moved on: none of them was shown or notified.
  for (const TLoadedEvent& e : events) EXPECT_EQ(e.Current, "p5.jpg");
  const std::optional<TLoadResult> last = imageLoader.get()->CachedFinal(paths[5], false, viewLoader->ViewId());
  ASSERT_TRUE(last);
  EXPECT_EQ(view.Bitmap.cacheKey(), last->Bitmap.cacheKey());
}

TEST_F(ImageLoader, CachedPhotoIsAnsweredFromTheCacheAndTheFifthEvictsTheFirst) {
  QStringList paths;
  for (int i = 0; i < 5; ++i) paths << Photo(QString("p%1.jpg").arg(i));
  Open(paths);
  ASSERT_TRUE(WaitDone());
  const qint64 firstKey = view.Bitmap.cacheKey();
  ASSERT_TRUE(files->NextFile());
  ASSERT_TRUE(WaitDone());
  // Back to the first photo: the very picture decoded before comes back.
  events.clear();
  ASSERT_TRUE(files->PrevFile());
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(view.Bitmap.cacheKey(), firstKey);
  EXPECT_EQ(events.back().Status, stFullImage);

  for (int i = 2; i < 5; ++i) {
    ASSERT_TRUE(files->SelectIndex(i));
    ASSERT_TRUE(WaitDone());
  }
  EXPECT_EQ(Cached(), QStringList({"p4.jpg", "p1.jpg", "p2.jpg", "p3.jpg"}));
  EXPECT_FALSE(imageLoader.get()->isCached(paths[0]));
}

TEST_F(ImageLoader, RemovedEntryMovesTheRingSoTheNextPhotoFollowsIt) {
  QStringList paths;
  for (int i = 0; i < 4; ++i) paths << Photo(QString("p%1.jpg").arg(i));
  Open(paths);
  ASSERT_TRUE(WaitDone());
  for (int i = 1; i < 3; ++i) {
    ASSERT_TRUE(files->SelectIndex(i));
    ASSERT_TRUE(WaitDone());
  }
  files->RemoveFromCache(paths[1]);
  EXPECT_EQ(Cached(), QStringList({"p0.jpg", "", "p2.jpg", ""}));
  ASSERT_TRUE(files->SelectIndex(3));
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(Cached(), QStringList({"p0.jpg", "", "p3.jpg", ""}));
}

TEST_F(ImageLoader, PhotosAheadArePreloadedAndShownFromTheCache) {
  QStringList paths;
  for (int i = 0; i < 5; ++i) paths << Photo(QString("p%1.jpg").arg(i));
  Open(paths);
  ASSERT_TRUE(WaitDone());
  ASSERT_TRUE(QTest::qWaitFor([&] { return imageLoader.get()->isCached(paths[3]); }, 20000));
  EXPECT_TRUE(imageLoader.get()->isCached(paths[1]));
  EXPECT_TRUE(imageLoader.get()->isCached(paths[2]));
  // Preloads notify nobody.
  for (const TLoadedEvent& e : events) EXPECT_EQ(e.Current, "p0.jpg");
  events.clear();
  ASSERT_TRUE(files->NextFile());
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(events.back().Status, stFullImage);
}

TEST_F(ImageLoader, WithoutTheCacheEveryVisitDecodesAndNothingIsPreloaded) {
  files->Settings().UseLoadCache = false;
  QStringList paths;
  for (int i = 0; i < 3; ++i) paths << Photo(QString("p%1.jpg").arg(i));
  Open(paths);
  ASSERT_TRUE(WaitDone());
  const qint64 firstKey = view.Bitmap.cacheKey();
  QTest::qWait(600);  // two preload periods
  EXPECT_EQ(Cached(), QStringList({"", "", "", ""}));
  ASSERT_TRUE(files->NextFile());
  ASSERT_TRUE(WaitDone());
  ASSERT_TRUE(files->PrevFile());
  ASSERT_TRUE(WaitDone());
  EXPECT_NE(view.Bitmap.cacheKey(), firstKey);
  EXPECT_FALSE(imageLoader.get()->isCached(paths[0]));
}

TEST_F(ImageLoader, ThumbnailCachePreviewComesFirstUnlessItIsEnough) {
  const QString big = Photo("big.jpg", 3000, 2000);
  QImage thumb;
  ASSERT_TRUE(GetThumbFromCache(thumb, big, 1024, 0));  // the precacher's work
  ASSERT_EQ(thumb.width(), 1024);

  Open({big});
  ASSERT_TRUE(WaitDone());
  ASSERT_GE(events.size(), 2u);
  EXPECT_FALSE(events[0].Done);
  EXPECT_EQ(events[0].Status, stWinPreview);
  EXPECT_TRUE(events.back().Done);
  EXPECT_EQ(events.back().Status, stFullImage);
  // Both pictures reached the view; the full one replaced the preview in the same slot.
  EXPECT_NE(std::find(view.Sizes.begin(), view.Sizes.end(), thumb.size()), view.Sizes.end());
  EXPECT_EQ(view.Sizes.back(), QSize(3000, 2000));
  EXPECT_EQ(Cached(), QStringList({"big.jpg", "", "", ""}));
  EXPECT_EQ(imageLoader.get()->CacheStatus(0), stFullImage);

  // Previews of at least 1024 pixels are final when only previews are wanted.
  events.clear();
  EndList();
  MakeList();
  files->SetOnlyUsePreviewImage(true);
  Open({big});
  ASSERT_TRUE(WaitDone());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Status, stWinPreview);
  EXPECT_EQ(view.Sizes.back(), thumb.size());
}

TEST_F(ImageLoader, AFailureClearsThePictureAndOneOfAPhotoTheUserLeftIsNotShown) {
  const QString good = Photo("good.jpg");
  const QString bad = WriteFile(dir, "bad.jpg", QByteArray("\xFF\xD8\xFF\xE0 not really a picture"));
  const QString other = Photo("other.jpg");
  Open({good, bad, other});
  ASSERT_TRUE(WaitDone());
  ASSERT_TRUE(files->NextFile());
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(events.back().Status, stFailed);
  EXPECT_TRUE(files->GetItem(1)->CannotLoad());
  EXPECT_TRUE(viewLoader->LastError().isEmpty());  // the window offers its format help instead
  // The view holds nothing of another photo, and nothing brings one back.
  EXPECT_TRUE(view.Bitmap.isNull());
  EXPECT_FALSE(viewLoader->RedisplayImage());
  EXPECT_TRUE(view.Bitmap.isNull());

  // The loader is asked for the bad photo again, and the user pages on before it answers:
  // its failure is not reported under the other photo's name.
  events.clear();
  files->ReloadFile(false);
  ASSERT_TRUE(files->NextFile());
  ASSERT_TRUE(WaitDone());
  for (const TLoadedEvent& e : events) {
    EXPECT_EQ(e.Current, "other.jpg");
    EXPECT_NE(e.Status, stFailed);
  }
}

TEST_F(ImageLoader, TheLeftPhotosPictureIsStaleUntilOneOfTheNewPhotoArrives) {
  const QString a = Photo("a.jpg");
  // No thumbnail and a full decode: nothing of it is ready at once.
  const QString b = WriteFile(dir, "b.jpg", EncodeJpeg(GradientPattern(3000, 2000)));
  Open({a, b});
  ASSERT_TRUE(WaitDone());
  const qint64 aKey = view.Bitmap.cacheKey();
  files->Settings().UseLoadCache = false;  // b is not preloaded
  ASSERT_TRUE(files->NextFile());
  EXPECT_TRUE(view.Stale);
  EXPECT_EQ(view.Bitmap.cacheKey(), aKey);
  EXPECT_FALSE(viewLoader->RedisplayImage());  // never a's picture as b's
  ASSERT_TRUE(WaitDone());
  EXPECT_FALSE(view.Stale);
  EXPECT_EQ(view.Bitmap.size(), QSize(3000, 2000));
  // Back to a, which is cached: shown at once, never stale.
  files->Settings().UseLoadCache = true;
  ASSERT_TRUE(files->PrevFile());
  ASSERT_TRUE(WaitDone());
  ASSERT_TRUE(files->NextFile());
  ASSERT_TRUE(WaitDone());
  ASSERT_TRUE(files->PrevFile());
  EXPECT_FALSE(view.Stale);
}

// Passing over another photo and coming back to the one the view holds, before anything of
// the other arrived (a reload of the folder does so), shows it as it is again: nothing new
// will come for it.
TEST_F(ImageLoader, BackOnThePhotoTheViewHoldsItIsNoLongerStale) {
  const QString a = WriteFile(dir, "a.jpg", EncodeJpeg(GradientPattern(3000, 2000)));
  const QString b = Photo("b.jpg");
  Open({a, b});
  ASSERT_TRUE(WaitDone());
  files->Settings().UseLoadCache = false;
  ASSERT_TRUE(files->NextFile());
  ASSERT_TRUE(WaitDone());
  const qint64 bKey = view.Bitmap.cacheKey();
  ASSERT_TRUE(files->PrevFile());
  EXPECT_TRUE(view.Stale);
  ASSERT_TRUE(files->NextFile());
  EXPECT_FALSE(view.Stale);
  EXPECT_EQ(view.Bitmap.cacheKey(), bKey);
  ASSERT_TRUE(WaitDone());
  EXPECT_FALSE(view.Stale);
}

TEST_F(ImageLoader, FileGoneSinceTheScanFailsWithTheSystemsReason) {
  const QString gone = Photo("gone.jpg");
  ASSERT_TRUE(QFile::remove(gone));
  Open({gone});
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(events.back().Status, stFailed);
  EXPECT_TRUE(viewLoader->LastError().contains("No such file")) << viewLoader->LastError().toStdString();
}

TEST_F(ImageLoader, FastPreviewPaintsTheExifThumbnailBeforeTheFullPicture) {
  const QString big = Photo("big.jpg", 4000, 3000);
  Open({big});
  ASSERT_TRUE(WaitDone());
  ASSERT_GE(view.Sizes.size(), 2u);
  EXPECT_EQ(view.Sizes.front(), QSize(160, 120));
  EXPECT_EQ(view.Sizes.back(), QSize(4000, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewLoader->FastLoadThreads() == 0; }, 5000));
}

TEST_F(ImageLoader, CancelDuringAFullDecodePublishesNothing) {
  const QString big = Photo("big.jpg", 6000, 4000);
  files->Add()->SetFilename(big);
  files->Sort();  // current photo set, nothing requested yet
  TMyImageLoader* loader = imageLoader.get();
  files->ReloadFile(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Working(); }, 5000));
  QTest::qWait(30);  // into the decode
  loader->Cancel();
  ASSERT_TRUE(loader->wait(10000));
  QTest::qWait(50);  // a queued notification would arrive now
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(Cached(), QStringList({"", "", "", ""}));
}

TEST_F(ImageLoader, WaitIndicatorIsOffWithoutPhotos) {
  std::vector<bool> ticks;
  QObject::connect(viewLoader.get(), &TViewLoader::WaitIndicator, [&](bool active) { ticks.push_back(active); });
  QTest::qWait(1100);
  ASSERT_GE(ticks.size(), 2u);
  for (bool active : ticks) EXPECT_FALSE(active);
}

TEST(SyncGate, ClosingReleasesAWaitingWorkerAndTheStepNeverRuns) {
  QObject context;
  auto gate = std::make_shared<TSyncGate>();
  std::atomic<bool> ran{false}, returned{false}, result{true};
  std::thread worker([&] {
    result = TSyncGate::Run(gate, &context, [&] { ran = true; });
    returned = true;
  });
  // This thread does not serve its event loop, as an owner waiting for its workers does.
  QThread::msleep(50);
  EXPECT_FALSE(returned);
  gate->Close();
  worker.join();
  EXPECT_FALSE(result);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);

  // An open gate runs the step on the context's thread.
  auto open = std::make_shared<TSyncGate>();
  std::thread second([&] { result = TSyncGate::Run(open, &context, [&] { ran = QThread::currentThread() == context.thread(); }); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 5000));
  second.join();
  EXPECT_TRUE(result);
}

TEST(LoaderStatus, StatusNames) {
  EXPECT_EQ(StatusName(stNone), "stNone");
  EXPECT_EQ(StatusName(stImEnPreview), "stImEnPreview");
  EXPECT_EQ(StatusName(stPreload), "stPreload");
  EXPECT_EQ(StatusName(ELoadStatus(7)), "");
}

}  // namespace

namespace {

TEST_F(ImageLoader, CachedPhotoShownWhileAnotherLoadsEndsLoaded) {
  const QString small = Photo("a.jpg");
  const QString big = Photo("b.jpg", 6000, 4000);
  Open({small, big});
  ASSERT_TRUE(WaitDone());
  // The loader is busy with the big photo when the user goes back to the cached one.
  ASSERT_TRUE(files->NextFile());
  files->ReloadFile(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return imageLoader.get()->Working(); }, 5000));
  ASSERT_TRUE(files->PrevFile());
  EXPECT_EQ(view.Bitmap.size(), QSize(1200, 800));  // shown at once from the cache
  ASSERT_TRUE(QTest::qWaitFor([&] { return !imageLoader.get()->Busy(); }, 20000));
  QTest::qWait(50);
  EXPECT_TRUE(viewLoader->IsCurrentFileLoaded());
  EXPECT_EQ(viewLoader->LoadedFilename(), small);
  EXPECT_EQ(view.Bitmap.size(), QSize(1200, 800));
}

}  // namespace

namespace {

TEST_F(ImageLoader, AFileThatFailedIsNotTriedAgainUntilItChanges) {
  const TCapturedLog log;
  const QString a = Photo("a.jpg");
  const QString bad = WriteFile(dir, "b.jpg", QByteArray("\xFF\xD8\xFF\xE0 not really a picture"));
  Open({a, bad});
  ASSERT_TRUE(WaitDone());
  QTest::qWait(1500);  // six preload periods with the bad file ahead
  EXPECT_EQ(log.Count("Loading preview \"" + bad), 1);

  // Paged to: the same failure at once, still without a decode.
  ASSERT_TRUE(files->NextFile());
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(events.back().Status, stFailed);
  EXPECT_EQ(log.Count("Loading preview \"" + bad), 1);

  // Once the file changes it is loaded again.
  QFile::remove(bad);
  Photo("b.jpg");
  events.clear();
  files->ReloadFile(false);
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(events.back().Status, stFullImage);
  EXPECT_EQ(log.Count("Loading preview \"" + bad), 2);
}

}  // namespace

namespace {

// A cycle that the user leaves keeps its own photo's status: the cache never holds a
// preview marked as the full picture (it would be shown as final on the next visit).
TEST_F(ImageLoader, APreviewOfAPhotoTheUserLeftIsNeverCachedAsItsFullPicture) {
  const QString small = Photo("a.jpg");
  const QString big = Photo("b.jpg", 3000, 2000);
  QImage thumb;
  ASSERT_TRUE(GetThumbFromCache(thumb, big, 1024, 0));  // stage 1 finds a 1024-pixel preview
  for (int delay : {0, 2, 5, 10}) {
    EndList();
    MakeList();
    Open({small, big});
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(files->NextFile());
    files->ReloadFile(false);  // b's cycle starts now
    ASSERT_TRUE(QTest::qWaitFor([&] { return imageLoader.get()->Working(); }, 5000));
    QTest::qWait(delay);
    ASSERT_TRUE(files->PrevFile());  // back to the cached a while b's cycle runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return !imageLoader.get()->Busy(); }, 20000));
    for (int slot = 0; slot < TMyImageLoader::CacheSlots; ++slot)
      if (imageLoader.get()->CacheFilename(slot) == big && imageLoader.get()->CacheStatus(slot) == stFullImage) {
        int width = 0, height = 0;
        imageLoader.get()->GetCacheDimensions(big, width, height);
        EXPECT_EQ(width, 3000) << "delay " << delay;
      }
    events.clear();
    ASSERT_TRUE(files->NextFile());
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(view.Sizes.back(), QSize(3000, 2000)) << "delay " << delay;
  }
}

// The fast preview's log tells how long the picture took since the timer fired, decode
// included (a 6000 x 4000 JPEG without a thumbnail of its own is decoded at 1/8).
TEST_F(ImageLoader, TheFastPreviewsLogCountsItsDecode) {
  const TCapturedLog log;
  const QString big = WriteFile(dir, "big.jpg", EncodeJpeg(GradientPattern(6000, 4000)));
  Open({big});
  ASSERT_TRUE(WaitDone());
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewLoader->FastLoadThreads() == 0; }, 5000));
  QStringList lines = log.Lines().filter("EXIF thumb extracted");
  ASSERT_EQ(lines.size(), 1);
  const QString ms = lines.first().section('(', -1).section(' ', 0, 0);
  EXPECT_GT(ms.toInt(), 0) << lines.first().toStdString();
}

}  // namespace

namespace {

// Every picture comes with its copy fitted to the view, made on the loader thread; a
// preloaded photo keeps its copy in the cache, and one made for an earlier size of the view
// is made again by the next preload, without a new decode.
TEST_F(ImageLoader, PicturesComeFittedToTheViewAndPreloadsRefitThemAfterAResize) {
  const TCapturedLog log;
  view.Area = QSize(640, 400);
  QStringList paths;
  for (int i = 0; i < 3; ++i) paths << Photo(QString("p%1.jpg").arg(i));
  Open(paths);
  ASSERT_TRUE(WaitDone());
  ASSERT_EQ(view.Fitted.size(), QSize(600, 400));
  QImage recycled;
  EXPECT_EQ(view.Fitted, ScaleForView(view.Bitmap, QSize(600, 400), recycled));

  ASSERT_TRUE(QTest::qWaitFor([&] { return imageLoader.get()->isCached(paths[2]); }, 20000));
  view.Area = QSize(300, 300);
  ASSERT_TRUE(files->NextFile());  // from the cache, with the copy made for the old size
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(view.Fitted.size(), QSize(600, 400));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !imageLoader.get()->NeedsFitting(paths[2], viewLoader->ViewId(), view.Area); }, 20000));
  ASSERT_TRUE(files->NextFile());
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(view.Fitted.size(), QSize(300, 200));
  const QStringList decodes = log.Lines().filter(QRegularExpression("^Loaded .* for " + QRegularExpression::escape(paths[2])));
  EXPECT_EQ(decodes.size(), 1) << decodes.join('\n').toStdString();
  EXPECT_EQ(log.Count("refitting cached image \"" + paths[2]), 1);
}

// A window maximised while its first photo decodes gets that photo fitted to its new size.
TEST_F(ImageLoader, AViewResizedDuringTheDecodeGetsThePictureFittedToItsNewSize) {
  view.Area = QSize(640, 400);
  const QString big = Photo("big.jpg", 6000, 4000);
  files->Add()->SetFilename(big);
  files->Sort();
  files->ReloadFile(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return imageLoader.get()->Working(); }, 5000));
  view.Area = QSize(1920, 1080);
  viewLoader->ViewResized();
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(view.Fitted.size(), QSize(1620, 1080));
}

// Moving on while a photo decodes abandons that decode: the photo now wanted does not wait
// behind it, and the photo left is neither shown nor cached.
TEST_F(ImageLoader, MovingOnAbandonsTheDecodeOfThePhotoLeft) {
  const TCapturedLog log;
  const QString big = Photo("big.jpg", 6000, 4000);
  const QString small = Photo("small.jpg");
  files->Add()->SetFilename(big);
  files->Add()->SetFilename(small);
  files->Sort();
  TMyImageLoader* loader = imageLoader.get();
  files->ReloadFile(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Working(); }, 5000));
  ASSERT_TRUE(files->NextFile());
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(view.Bitmap.size(), QSize(1200, 800));
  EXPECT_FALSE(loader->isCached(big));
  EXPECT_EQ(log.Count("6000x4000"), 0);
  for (const TLoadedEvent& e : events) EXPECT_EQ(e.Current, "small.jpg");
}

// A portrait photo stored landscape and turned by its EXIF orientation is decoded once: the
// decoder's picture is taken as the full one, as for a landscape photo.
TEST_F(ImageLoader, APortraitPhotoIsDecodedOnce) {
  const TCapturedLog log;
  const QByteArray tiff = TTiffBuilder().Short(TTiffBuilder::Ifd0, 0x0112, 6).Build();
  const QString portrait = WriteFile(dir, "portrait.jpg", WithExif(EncodeJpeg(GradientPattern(1200, 800)), tiff));
  const QString landscape = Photo("landscape.jpg");
  Open({portrait, landscape});
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(view.Bitmap.size(), QSize(800, 1200));
  EXPECT_EQ(events.back().Status, stFullImage);
  EXPECT_EQ(log.Count("Loading full image \"" + portrait), 0);
}

// The first photo is decoded from the program's first moment, before there is a window or a
// loader; the loader takes that decode over instead of starting again, but never for another
// file, nor once the file has been written since the decode began.
TEST_F(ImageLoader, TheDecodeBegunAtTheStartIsTakenOverOnlyForItsOwnUnchangedFile) {
  const QString a = Photo("a.jpg", 1200, 800);
  const QString b = Photo("b.jpg", 1000, 700);
  const QString taken = "Took over the decode begun at the start (True)";
  {
    const TCapturedLog log;
    TStartupDecode::Begin(a);
    Restart();
    Open({a, b});
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(log.Count(taken), 1);
    EXPECT_EQ(log.Count("Loaded embedded JPEG at 1200x800 for " + a), 1);  // published once
    EXPECT_EQ(view.Bitmap.size(), QSize(1200, 800));
    EXPECT_EQ(view.Fitted.size(), FittedSize(QSize(1200, 800), view.Area));
    EXPECT_EQ(files->CurrentFile()->ExifInfo1(), "Canon EOS 6D");
    EXPECT_TRUE(files->CurrentFile()->ExifInfo4().endsWith("1.0 MP (1200 x 800)"));
    EXPECT_EQ(events.back().Status, stFullImage);
  }
  {
    // A guess that was wrong: abandoned once the first photo is shown.
    const TCapturedLog log;
    TStartupDecode::Begin(b);
    Restart();
    Open({a, b});
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(log.Count(taken), 0);
    EXPECT_EQ(TStartupDecode::Take(b), nullptr);
    EXPECT_EQ(view.Bitmap.size(), QSize(1200, 800));
  }
  {
    const TCapturedLog log;
    TStartupDecode::Begin(a);
    QTest::qWait(50);
    const QString replacement = Photo("a.new", 900, 600);
    ASSERT_TRUE(QFile::remove(a) && QFile::rename(replacement, a));
    Restart();
    Open({a, b});
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(log.Count(taken), 0);
    EXPECT_EQ(view.Bitmap.size(), QSize(900, 600));
  }
  TStartupDecode::End();
}

// The probe's report on one file: what Qt said when the application was made after the
// decode's first half, and what the second half gave.
QString RunStartupProbe(const QStringList& arguments) {
  QProcess probe;
  probe.start(VELKORA_STARTUP_PROBE_EXE, arguments);
  if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
    return "probe failed: " + probe.readAllStandardError();
  return QString::fromLocal8Bit(probe.readAllStandardOutput());
}

// The first photo's decode starts before the application object exists. Qt takes the first
// thread that touches its per-thread data for its main thread, so until the application
// exists the decode may touch none of it, or the window never sees a key or a click. A probe
// runs the decode's first half with no application, its thread left waiting, and then makes
// the application: Qt warns when another thread was there first, which the control run
// (a thread that makes a QObject) shows.
TEST(StartupDecode, ItsFirstHalfLeavesQtsMainThreadToTheApplication) {
  const QString warning = "QApplication was not created in the main() thread";
  ASSERT_TRUE(RunStartupProbe({"--control"}).contains(warning)) << "the probe cannot see the fault";

  QTemporaryDir dir;
  // Large enough for every helper thread of a decode (rows turned as they come, the fitted
  // copy, the memory mapped ahead), with a colour profile that the second half applies.
  QImage large = GradientPattern(3000, 2000);
  large.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  const QByteArray turned = TTiffBuilder().Short(TTiffBuilder::Ifd0, 0x0112, 6).Build();
  const QString jpeg = QString::number(int(ioJPEG));
  const struct {
    QString Path;
    QString Decoded;  // the lines that follow the gate's
  } cases[] = {
      {WriteFile(dir, "large.jpg", WithExif(EncodeJpeg(large), turned)),
       "decoded: 2000x3000\nparams: type " + jpeg + ", original 3000x2000, exif yes\n"},
      {WriteFile(dir, "small.jpg", EncodeJpeg(GradientPattern(64, 48))),
       "decoded: 64x48\nparams: type " + jpeg + ", original 64x48, exif no\n"},
      // The first half fails: on its way out it must not touch Qt either.
      {WriteFile(dir, "cut.jpg", EncodeJpeg(GradientPattern(800, 600)).left(3000)), "decoded: none\n"},
      {WriteFile(dir, "picture.png", EncodePng(GradientPattern(64, 48))), "decoded: none\n"},
      {dir.filePath("missing.jpg"), "decoded: none\n"},
  };
  for (const auto& c : cases) {
    const QString report = RunStartupProbe({c.Path, "1280", "800"});
    EXPECT_EQ(report, "gate: yes\n" + c.Decoded) << c.Path.toStdString();
  }
}

}  // namespace

namespace {

QByteArray FixtureBytes(const QString& name) {
  QFile file(FixturesDir() + "/" + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int LongSide(QSize s) { return std::max(s.width(), s.height()); }

// The DNG's largest preview (1024 x 683) is smaller than the view asks for (its 1224 x 816
// picture fitted into 1280 x 800), and the Kodak sensor dump has no preview at all: the raw
// data is developed once in the cycle, by the full decode, and that picture is the final
// one. Stage 3 develops nothing only to drop it.
TEST_F(ImageLoader, ARawFileWithoutALargeEnoughPreviewIsDevelopedOnce) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  const struct {
    const char* Fixture;
    const char* Name;
    QSize Expected;
  } cases[] = {
      {"dng/canon_eos_6d.dng", "6d.dng", {1224, 816}},
      {"raw/RAW_KODAK_C330_FORMAT_NONE_YRGB.raw", "c330.raw", {}},
  };
  for (const auto& c : cases) {
    const TCapturedLog log;
    Restart();
    const QString path = WriteFile(dir, c.Name, FixtureBytes(c.Fixture));
    TImageDecoder decoder;
    ASSERT_TRUE(decoder.ReadParams(path)) << c.Name;
    const QSize picture(decoder.Params().Width, decoder.Params().Height);
    if (c.Expected.isValid()) {
      EXPECT_EQ(picture, c.Expected);
    }
    Open({path});
    ASSERT_TRUE(WaitDone()) << c.Name;
    EXPECT_EQ(events.back().Status, stFullImage) << c.Name;
    ASSERT_FALSE(view.Sizes.empty()) << c.Name;
    EXPECT_EQ(view.Sizes.back(), picture) << c.Name;
    for (const QSize& earlier : view.Sizes) EXPECT_LE(LongSide(earlier), LongSide(view.Sizes.back())) << c.Name;
    EXPECT_EQ(log.Count("Loaded image at"), 0) << c.Name;
    EXPECT_EQ(log.Count("Loading full image \"" + path), 1) << c.Name;
  }
  // The fast preview of the DNG is its EXIF thumbnail, so every development is the loader's.
  const TCapturedLog log;
  Restart();
  const QString dng = WriteFile(dir, "again.dng", FixtureBytes("dng/canon_eos_6d.dng"));
  Open({dng});
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(log.Count("Developing the raw data of \"" + dng), 1);
}

// A CR3 file is shown at the size of the JPEG in its first track, decoded once and turned
// upright; when the track's tables are damaged, at its preview box's 1620 x 1080. The real R6 file was pruned
// after its preview, so its track points beyond its end.
TEST_F(ImageLoader, ACr3FileEndsAtItsFullSizeJpegOrElseAtItsPreview) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  const QByteArray r6 = FixtureBytes("cr3/Canon-R6-pruned.CR3");
  const QByteArray jpeg = EncodeJpeg(GradientPattern(3408, 2272), 80);  // the R6's size setting
  const QByteArray patched = WithCr3FullJpeg(r6, jpeg);
  ASSERT_FALSE(patched.isEmpty());
  QByteArray sizeZero = patched;
  const qsizetype stsz = sizeZero.indexOf("stsz", sizeZero.indexOf("trak"));
  sizeZero.replace(stsz + 16, 4, QByteArray(4, '\0'));
  // Turned by the camera: the IFD0 orientation of CMT1 (the only one in the file) set to 6.
  QByteArray portrait = patched;
  const qsizetype orientation = portrait.indexOf(QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8));
  ASSERT_GT(orientation, 0);
  portrait[orientation + 8] = 6;
  const struct {
    const char* Name;
    QByteArray Bytes;
    QSize Expected;
  } cases[] = {
      {"full.cr3", patched, {3408, 2272}},
      {"portrait.cr3", portrait, {2272, 3408}},
      {"pruned.cr3", r6, {1620, 1080}},
      {"size-zero.cr3", sizeZero, {1620, 1080}},
      {"cut.cr3", patched.left(patched.size() - jpeg.size() / 2), {1620, 1080}},
  };
  for (const auto& c : cases) {
    const TCapturedLog log;
    Restart();
    const QString path = WriteFile(dir, c.Name, c.Bytes);
    Open({path});
    ASSERT_TRUE(WaitDone()) << c.Name;
    EXPECT_EQ(events.back().Status, stFullImage) << c.Name;
    ASSERT_FALSE(view.Sizes.empty()) << c.Name;
    EXPECT_EQ(view.Sizes.back(), c.Expected) << c.Name;
    for (const QSize& earlier : view.Sizes) EXPECT_LE(LongSide(earlier), LongSide(c.Expected)) << c.Name;
    // One decode for the loader's picture: the full decode, nothing decoded before it and
    // dropped.
    EXPECT_EQ(log.Count("Loaded image at"), 0) << c.Name;
    const bool preview = c.Expected == QSize(1620, 1080);
    EXPECT_EQ(log.Count("Loaded embedded JPEG at"), preview ? 1 : 0) << c.Name;
    EXPECT_EQ(log.Count("Loading full image \"" + path), preview ? 0 : 1) << c.Name;
  }

  // When only previews are wanted, the preview box is the final picture, decoded once.
  const TCapturedLog log;
  Restart();
  files->SetOnlyUsePreviewImage(true);
  Open({WriteFile(dir, "previewed.cr3", patched)});
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(view.Sizes.back(), QSize(1620, 1080));
  EXPECT_EQ(log.Count("Loaded embedded JPEG at 1620x1080"), 1);
  EXPECT_EQ(log.Count("Loading full image"), 0);
}

// A CR3 file whose metadata boxes cannot be read keeps the size its parameters gave: with a
// size of 0 x 0 the thumbnail cache's 1024-pixel preview would pass for the whole picture.
TEST_F(ImageLoader, ACr3WhoseMetadataCannotBeReadIsNotFinishedByItsThumbnail) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QByteArray bytes = WithCr3FullJpeg(FixtureBytes("cr3/Canon-R6-pruned.CR3"), EncodeJpeg(GradientPattern(3408, 2272), 80));
  ASSERT_FALSE(bytes.isEmpty());
  const qsizetype cmt1 = bytes.indexOf("CMT1");
  ASSERT_GT(cmt1, 0);
  bytes.replace(cmt1, 4, "XMT1");
  const QString path = WriteFile(dir, "unreadable.cr3", bytes);
  QImage thumb;
  ASSERT_TRUE(GetThumbFromCache(thumb, path, 1024, 0));
  ASSERT_EQ(thumb.width(), 1024);
  Open({path});
  ASSERT_TRUE(WaitDone());
  ASSERT_FALSE(view.Sizes.empty());
  EXPECT_GT(view.Sizes.back().width(), 1024) << "the thumbnail was taken as the whole picture";
  EXPECT_EQ(events.back().Status, stFullImage);
}

// A picture already shown is never replaced by a smaller "full" one: the X3F file's only
// source is an 8 x 8 JPEG, smaller than the 1024-pixel thumbnail the cache held for it, so
// that thumbnail stays as its final picture.
TEST_F(ImageLoader, TheFinalPictureIsNeverSmallerThanOneShownBefore) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  const TCapturedLog log;
  const QString x3f = WriteFile(dir, "dp2.x3f", FixtureBytes("x3f/SigmaDP2.x3f"));
  ASSERT_TRUE(TThumbnailCache().Store(x3f, 1024, GradientPattern(1024, 683)));
  Open({x3f});
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(events.back().Status, stFullImage);
  EXPECT_EQ(view.Sizes.back(), QSize(1024, 683));
  EXPECT_EQ(log.Count("Keeping the 1024x683 picture shown"), 1);
}

}  // namespace
