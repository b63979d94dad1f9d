#include "session/U_ViewLoader.h"

#include "Common/U_AppSettings.h"
#include "Common/U_DebugLog.h"
#include "Common/U_ScreenCursor.h"
#include "loading/U_BitmapOps.h"
#include "loading/U_DecoderPresets.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_LinkedView.h"
#include "loading/U_MyImageLoader.h"
#include "loading/U_ThumbnailSource.h"
#include "platform/U_ThumbnailCache.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTimer>
#include <mutex>
#include <utility>

// What the fast-preview workers share with the view loader. A worker holds it for as long as
// it runs, so one that the owner let go at shutdown never touches a freed view loader.
struct TFastPreviewState {
  std::mutex Lock;
  QString CurrentFilename;  // the photo to show at the last Show
  QString LoadedFilename;   // the photo whose picture the loader last showed
  // At most two workers decode at a time: paging fast would otherwise start one decode
  // per step, all competing with the loader for the processor.
  QSemaphore DecodeSlots{2};

  QString Current() {
    const std::lock_guard guard(Lock);
    return CurrentFilename;
  }
  // True when fn is no longer the current photo or the loader has shown it.
  bool Obsolete(const QString& fn) {
    const std::lock_guard guard(Lock);
    return CurrentFilename != fn || LoadedFilename == fn;
  }
};

namespace {

QTimer* MakeTimer(QObject* parent, int interval) {
  auto* timer = new QTimer(parent);
  timer->setInterval(interval);
  return timer;
}

// Enabling a running timer leaves its interval running, as a disabled-then-enabled one
// restarts it.
void EnableTimer(QTimer* timer) {
  if (!timer->isActive()) timer->start();
}

bool DecodeFastPreview(TFastPreviewState& state, const TTaskContext& task, const QString& fn, QImage& bitmap,
                       const QElapsedTimer& sinceTimer);

// A small picture of the photo: the thumbnail cache's, a RAW or JPEG file's EXIF
// thumbnail, else a strongly reduced decode. Null when the photo is no longer wanted.
// The times logged count from the moment the fast-load timer fired.
QImage FastPreview(TFastPreviewState& state, const TTaskContext& task, const QString& fn,
                   const QElapsedTimer& sinceTimer) {
  DebugLog(QStringLiteral("Loading fast preview for %1").arg(fn));
  QImage bitmap;
  bool ok = GetFastThumbFromCache(bitmap, fn);
  if (ok)
    DebugLog(QStringLiteral("Thumb extracted from cache (%1x%2) for %3 (%4 ms)")
                 .arg(bitmap.width())
                 .arg(bitmap.height())
                 .arg(fn)
                 .arg(sinceTimer.elapsed()));
  else
    ok = DecodeFastPreview(state, task, fn, bitmap, sinceTimer);
  if (!ok || task.StopRequested()) return {};
  if (state.Obsolete(fn)) {
    DebugLog(QStringLiteral("fast preview obsolete"));
    return {};
  }
  return bitmap;
}

bool DecodeFastPreview(TFastPreviewState& state, const TTaskContext& task, const QString& fn, QImage& bitmap,
                       const QElapsedTimer& sinceTimer) {
  // Workers whose photo is no longer current give up before they decode; the others wait
  // for one of the two decoding places.
  bool slot = false;
  while (!task.StopRequested() && !state.Obsolete(fn))
    if ((slot = state.DecodeSlots.tryAcquire(1, 20))) break;
  if (!slot) return false;
  struct TRelease {
    QSemaphore& Slots;
    ~TRelease() { Slots.release(); }
  } release{state.DecodeSlots};
  if (state.Obsolete(fn)) return false;

  TImageDecoder d;
  d.Options() = FastPreviewOptions(fn);
  const std::stop_callback abort(task.Stop, [&d] { d.Abort(); });
  // A file without a thumbnail of its own is decoded at the strongest DCT reduction, or
  // reduced while it decodes (PNG, TIFF, WebP); the stop callback's abort ends either.
  const bool ok = !task.StopRequested() && d.LoadFromFile(fn, bitmap, QSize(256, 256)) && bitmap.width() > 0;
  const int orientation = d.Params().EXIF_Orientation();
  if (ok && orientation > 5 && bitmap.width() > bitmap.height() && !state.Obsolete(fn)) {
    if (task.StopRequested()) return false;
    DebugLog(QStringLiteral("adjusting fast preview orientation"));
    ApplyExifOrientation(bitmap, orientation);
  }
  if (ok)
    DebugLog(QStringLiteral("EXIF thumb extracted (%1x%2) for %3 (%4 ms)")
                 .arg(bitmap.width())
                 .arg(bitmap.height())
                 .arg(fn)
                 .arg(sinceTimer.elapsed()));
  return ok;
}

}  // namespace

// The load request follows a navigation after 10 ms, not 50: a decode of a photo the user
// moves on from is abandoned at once (the loader's Request), so waiting to see whether the
// user stays saves no work and cost 40 ms on every photo that was not preloaded.
constexpr int kLoadDelayMs = 10;

TViewLoader::TViewLoader(TMyImageLoader& loader, ILinkedView* view, const TAppSettings& settings, QObject* parent)
    : QObject(parent), fLoader(&loader), fView(view), fSettings(settings),
      fState(std::make_shared<TFastPreviewState>()), fLoadTimer(MakeTimer(this, kLoadDelayMs)),
      fFastLoadTimer(MakeTimer(this, 10)), fWaitTimer(MakeTimer(this, 500)), fPreloadTimer(MakeTimer(this, 250)) {
  connect(fLoadTimer, &QTimer::timeout, this, [this] { LoadTimerEvent(); });
  connect(fFastLoadTimer, &QTimer::timeout, this, [this] { FastLoadTimerEvent(); });
  connect(fWaitTimer, &QTimer::timeout, this, [this] { WaitTimerEvent(); });
  connect(fPreloadTimer, &QTimer::timeout, this, [this] { PreloadTimerEvent(); });
  fWaitTimer->start();
  // Its fit area comes with its first request, or when the view is resized.
  fViewId = fLoader->AddView([this](const TLoadResult& result) { LoaderResult(result); });
}

TViewLoader::~TViewLoader() { ShutDown(QDeadlineTimer(kShutdownMs)); }

void TViewLoader::CancelThreads() {
  fFastLoads.Cancel();
  fThumbRefreshes.Cancel();
  for (QTimer* timer : {fLoadTimer, fFastLoadTimer, fWaitTimer, fPreloadTimer}) timer->stop();
  // The loader hands this view nothing from now on; a cycle for it ends at its next check.
  if (fLoader) fLoader->RemoveView(fViewId);
  fLoader = nullptr;
}

void TViewLoader::ShutDown(QDeadlineTimer deadline) {
  CancelThreads();
  fFastLoads.Wait(int(deadline.remainingTime()));
  fThumbRefreshes.Wait(int(deadline.remainingTime()));
  fReleases.Wait(int(deadline.remainingTime()));
}

TLoadRequest TViewLoader::CurrentRequest() const {
  TLoadRequest request;
  request.View = fViewId;
  request.Filename = fFile;
  request.PreviewOnly = fSettings.OnlyUsePreviewImage;
  request.UseCache = fSettings.UseLoadCache;
  if (fView) {
    request.ViewSize = QSize(fView->ViewWidth(), fView->ViewHeight());
    request.FitArea = fView->FitArea();
  }
  return request;
}

void TViewLoader::RequestCurrent(bool reload) {
  if (!fLoader || (!reload && IsCurrentFileLoaded())) return;
  const TLoadRequest request = CurrentRequest();
  // Opening a folder displays its first photo more than once (the scan, then the sort): the
  // loader already at it would only hand the same picture over again.
  if (!reload && fLoader->Serving(fViewId, request.Filename)) return;
  fLoader->Request(request);
}

void TViewLoader::SetCurrent(const QString& file, const QStringList& ahead) {
  if (!fLargerFile.isEmpty() && fLargerFile != file) {
    // The user moved on while the magnifier's picture was on its way: nobody waits for it.
    const QString left = std::exchange(fLargerFile, QString());
    if (fLoader) fLoader->WithdrawLarger(fViewId);
    emit LargerPicture(left, QImage(), TImageParams());
  }
  fFile = file;
  fAhead = ahead;
  const std::lock_guard guard(fState->Lock);
  fState->CurrentFilename = file;
}

void TViewLoader::Forget() { SetCurrent(QString(), QStringList()); }

void TViewLoader::Show(const QString& file, const QStringList& ahead) {
  SetCurrent(file, ahead);
  Display(false, false);
}

void TViewLoader::Reload(const QString& file, const QStringList& ahead, bool reloadThumb) {
  SetCurrent(file, ahead);
  Display(true, reloadThumb);
}

QString TViewLoader::LoadedFilename() const {
  const std::lock_guard guard(fState->Lock);
  return fState->LoadedFilename;
}

void TViewLoader::SetLoadedFilename(const QString& filename) {
  const std::lock_guard guard(fState->Lock);
  fState->LoadedFilename = filename;
}

bool TViewLoader::IsCurrentFileLoaded() const { return !fFile.isEmpty() && fFile == LoadedFilename(); }

bool TViewLoader::Loading() const { return fLoader && fLoader->Showing(fViewId); }

void TViewLoader::Display(bool reload, bool reloadThumb) {
  if (!fLoader) return;  // shut down
  fLoadTimer->stop();
  fFastLoadTimer->stop();
  fWaitTimer->stop();
  std::optional<TLoadResult> cached;
  if (!fFile.isEmpty()) {
    const QString fn = fFile;
    const bool useCache = fSettings.UseLoadCache;
    if (!reload && useCache) {
      cached = fLoader->CachedFinal(fn, fSettings.OnlyUsePreviewImage, fViewId);
      // Cached by another view, with no copy fitted to this one: the loader thread makes it
      // (a scale, no decode) rather than this thread.
      if (cached && cached->Fitted.isNull() && fView && !fView->FitArea().isEmpty()) cached.reset();
    }
    if (reload) {
      RequestCurrent(true);
      if (reloadThumb) InvalidateThumbCache(fn);
    } else if (cached) {
      // shown below
    } else if (useCache && fLoader->isCached(fn)) {
      // A cached picture is asked for at once; a very large one takes a moment to scale
      // for the window, so a fast preview may still be quicker.
      int width = 0, height = 0;
      fLoader->GetCacheDimensions(fn, width, height);
      if (width > 2048 || height > 2048) fFastLoadTimer->start();
      LoadTimerEvent();
    } else if (fShownFile.isEmpty()) {
      // The first photo since the start is asked for at once: its decode then runs while
      // the window is still being shown.
      LoadTimerEvent();
      fFastLoadTimer->start();
    } else {
      fLoadTimer->start();
      fFastLoadTimer->start();
    }
  }
  fWaitTimer->start();
  fPreloadTimer->stop();
  // Until a picture of the new photo arrives, the old one is shown as stale.
  if (fView && !cached) {
    if (fFile.isEmpty() || fFile != fShownFile) {
      fView->ShowStale();
      fViewStale = true;
    } else if (fViewStale) {
      // Back on the photo the view holds (a reload of the folder passes the first photo on
      // its way back to this one): what it holds is that photo's after all.
      fView->ShowFresh();
      fViewStale = false;
    }
  }
  if (cached) {
    // A final picture in the cache is shown at once, without the loader thread, which may
    // be busy preloading the next photo: paging never waits for a decode then. Preloading
    // goes on from here as after any final picture.
    SetLoadedFilename(cached->Filename);
    ImageLoadedEvent(*cached);
  }
}

void TViewLoader::ViewResized() {
  if (fLoader && fView) fLoader->SetFitArea(fViewId, fView->FitArea());
}

bool TViewLoader::RedisplayImage() {
  if (!fView || fShownBitmap.isNull() || fFile.isEmpty() || fFile != fShownFile) return false;
  fView->AssignBitmap(fShownBitmap, fShownFitted);
  fView->Repaint();
  fViewStale = false;
  return true;
}

void TViewLoader::Put(const QString& filename, const QImage& bitmap, const QImage& fitted) {
  QImage oldBitmap = std::exchange(fShownBitmap, bitmap);
  QImage oldFitted = std::exchange(fShownFitted, fitted);
  fShownFile = filename;
  fViewStale = false;
  if (fView) {
    fView->AssignBitmap(bitmap, fitted);
    fView->Repaint();
  }
  // The view has let go of the pictures before: these may be the last references.
  Release(std::move(oldBitmap), std::move(oldFitted));
}

void TViewLoader::Release(QImage bitmap, QImage fitted) {
  constexpr qsizetype kLarge = 4 * 1024 * 1024;
  const bool last = (bitmap.isDetached() && bitmap.sizeInBytes() >= kLarge) ||
                    (fitted.isDetached() && fitted.sizeInBytes() >= kLarge);
  if (!last || fReleases.Cancelled()) return;  // dropped here, by the caller's frame
  // A decoded picture's memory serves the next decode, already mapped: no page faults there
  // and nothing to give back here.
  if (fLoader && bitmap.isDetached() && bitmap.sizeInBytes() >= kLarge && fLoader->Recycle(bitmap) &&
      !(fitted.isDetached() && fitted.sizeInBytes() >= kLarge))
    return;
  fReleases.Start([bitmap = std::move(bitmap), fitted = std::move(fitted)](const TTaskContext&) mutable {
    bitmap = QImage();
    fitted = QImage();
  });
}

void TViewLoader::InvalidateThumbCache(const QString& filename) {
  // The old entries go at once: the reload that follows a change must not find them
  // before the worker has made the new ones.
  TThumbnailCache().Remove(filename);
  fThumbRefreshes.Start([filename](const TTaskContext& task) {
    if (task.StopRequested()) return;
    QImage bitmap;
    GetThumbFromCache(bitmap, filename, 1024, tfSlowReclaim);
  });
}

void TViewLoader::RemoveFromCache(const QString& filename) {
  if (fLoader) fLoader->RemoveFromCache(filename);
}

void TViewLoader::ClearCache() {
  if (fLoader) fLoader->ClearCache();
}

int TViewLoader::FastLoadThreads() const { return fFastLoads.Running(); }

void TViewLoader::LoadLarger() {
  if (!fLoader || fFile.isEmpty()) return;
  AbandonLarger();  // one at a time: a decode asked for before gives way
  fLargerFile = fFile;
  TLoadRequest request = CurrentRequest();
  request.Larger = true;
  request.UseCache = false;
  fLoader->Request(request);
}

void TViewLoader::AbandonLarger() {
  fLargerFile.clear();
  if (fLoader) fLoader->WithdrawLarger(fViewId);
}

// --- timers

void TViewLoader::LoadTimerEvent() {
  DebugLog(QStringLiteral("LoadTimerEvent()"));
  fLoadTimer->stop();
  RequestCurrent(false);
}

void TViewLoader::FastLoadTimerEvent() {
  fFastLoadTimer->stop();
  QElapsedTimer sinceTimer;
  sinceTimer.start();
  const QString fn = fState->Current();
  if (fn.isEmpty()) return;
  fFastLoads.Start([state = fState, fn, sinceTimer, this](const TTaskContext& task) {
    const QImage bitmap = FastPreview(*state, task, fn, sinceTimer);
    // Painted from this thread's step only: the step never runs once the view loader has
    // cancelled its workers, so `this` is alive whenever it runs.
    if (!bitmap.isNull()) task.Deliver([this, fn, bitmap] { ShowFastPreview(fn, bitmap); });
  });
}

void TViewLoader::ShowFastPreview(const QString& filename, const QImage& bitmap) {
  // Asked again here: the loader may have shown a better picture while this one was on its
  // way, and a preview must never cover it.
  if (fState->Obsolete(filename)) {
    DebugLog(QStringLiteral("fast preview obsolete"));
  } else {
    Put(filename, bitmap, QImage());
  }
}

void TViewLoader::WaitTimerEvent() {
  emit WaitIndicator(!fFile.isEmpty() && fLastStatus != stFailed && !IsCurrentFileLoaded());
}

void TViewLoader::PreloadTimerEvent() {
  if (fLoader && IsCurrentFileLoaded() && fSettings.UseLoadCache) {
    fPreloadTimer->stop();
    fLoader->Preload(fAhead, CurrentRequest());
  }
}

// --- the loader's results (the loader waiting)

void TViewLoader::LoaderResult(const TLoadResult& result) {
  if (result.Larger) {
    // Only the one asked for last, while somebody still waits for it.
    if (result.Filename != fLargerFile) return;
    fLargerFile.clear();
    emit LargerPicture(result.Filename, result.Bitmap, result.Params);
    return;
  }
  emit FactsLearned(result.Filename, result.Facts);
  if (result.Preload) {
    ImagePreloadedEvent();
    return;
  }
  fLastError = result.Error;
  if (fFile.isEmpty()) return;
  // A picture or a failure of another photo than the current one, which the user left
  // meanwhile, is neither shown nor reported: the loader has cached what it could.
  if (fFile != result.Filename) return;
  if (result.Status >= stWinPreview && result.Status <= stFullImage) SetLoadedFilename(result.Filename);
  if (IsCurrentFileLoaded() || result.Status == stFailed) ImageLoadedEvent(result);
}

void TViewLoader::ImageLoadedEvent(const TLoadResult& result) {
  const bool done = result.Done;
  const ELoadStatus status = result.Status;
  if (fView) {
    static const char* const kDisplaying[] = {nullptr, "Displaying windows preview", "Displaying embedded JPEG",
                                              "Displaying ImEn preview", "Displaying full image"};
    if (status >= stWinPreview && status <= stFullImage) {
      DebugLog(QString::fromLatin1(kDisplaying[status]));
      fView->AssignParams(result.Params);
      Put(result.Filename, result.Bitmap, result.Fitted);
    } else if (status == stFailed) {
      Put(result.Filename, QImage(), QImage());  // a failure never leaves another picture in view
    }
    if (done) {
      SetScreenCursor(TScreenCursor::Default);
      fWaitTimer->stop();
    }
    fLastStatus = status;
    emit Loaded(done, status);
  }
  if (done && fSettings.UseLoadCache) EnableTimer(fPreloadTimer);
}

void TViewLoader::ImagePreloadedEvent() {
  if (!fFile.isEmpty() && fFile == fState->Current()) EnableTimer(fPreloadTimer);
}
