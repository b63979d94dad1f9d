// The collection's side of loading: when the loader is asked, the fast previews, the wait
// indicator and preloading, driven by four timers on the user-interface thread.

#include "Common/U_FixedCriticalSection.h"
#include "Common/U_ScreenCursor.h"
#include "Common/U_SyncGate.h"
#include "Common/U_VelkCommon.h"
#include "collection/U_LinkedView.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_BitmapOps.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_MyImageLoader.h"
#include "loading/U_ThumbnailSource.h"
#include "platform/U_ThumbnailCache.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTimer>
#include <mutex>
#include <set>
#include <thread>

// What the fast-preview workers share with the list. A worker holds it for as long as it
// runs, so a worker that the owner gave up waiting for never touches a freed list.
struct TLoadShared {
  std::mutex Lock;
  QString CurrentFilename;  // the current photo at the last DisplayCurrent
  QString LoadedFilename;   // the last picture the loader published for display
  std::set<TImageDecoder*> Decoders;

  TFixedCriticalSection FFastLoadCs;
  int FFastLoadThreads = 0;
  std::atomic<bool> FCancelThreads{false};
  std::shared_ptr<TSyncGate> Gate = std::make_shared<TSyncGate>();
  // At most two workers decode at a time: paging fast would otherwise start one decode
  // per step, all competing with the loader for the processor.
  QSemaphore DecodeSlots{2};

  // True when fn is no longer the current photo or the loader has published for it.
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

void FastPreviewBody(std::shared_ptr<TLoadShared> shared, QObject* list, ILinkedView* const* view,
                     qint64 startTick);

}  // namespace

void TVelkFileList::CreateLoadingMachinery() {
  fLoadShared = std::make_shared<TLoadShared>();
  fLoadTimer = MakeTimer(this, 50);
  fFastLoadTimer = MakeTimer(this, 10);
  fWaitTimer = MakeTimer(this, 500);
  fPreloadTimer = MakeTimer(this, 250);
  connect(fLoadTimer, &QTimer::timeout, this, [this] { LoadTimerEvent(); });
  connect(fFastLoadTimer, &QTimer::timeout, this, [this] { FastLoadTimerEvent(); });
  connect(fWaitTimer, &QTimer::timeout, this, [this] { WaitTimerEvent(); });
  connect(fPreloadTimer, &QTimer::timeout, this, [this] { PreloadTimerEvent(); });
  fWaitTimer->start();
  fPImageLoader = std::make_unique<TMyImageLoader>(this);
  fPImageLoader->OnLoaded = [this](bool done, ELoadStatus status) { ImageLoadedEvent(done, status); };
  fPImageLoader->OnPreloaded = [this](TMyImageLoader*) { ImagePreloadedEvent(); };
}

void TVelkFileList::DestroyLoadingMachinery() {
  // Fast-preview workers hold only the shared state; they stop painting and waiting now.
  CancelThreads();
  for (QTimer* timer : {fLoadTimer, fFastLoadTimer, fWaitTimer, fPreloadTimer}) {
    timer->stop();
    timer->disconnect(this);
  }
  if (fPImageLoader) {
    fPImageLoader->Cancel();
    fPImageLoader.reset();  // waits for the thread, which ends at its next check
  }
}

void TVelkFileList::ClearLoadCache() {
  if (fPImageLoader) fPImageLoader->ClearCache();
}

void TVelkFileList::NoteCurrentForWorkers() {
  const TVelkFileItem* item = CurrentFile();
  fOldCurrentImageFn = item ? item->Filename() : QString();
  const std::lock_guard guard(fLoadShared->Lock);
  fLoadShared->CurrentFilename = fOldCurrentImageFn;
}

QString TVelkFileList::LoadedFilename() const {
  const std::lock_guard guard(fLoadShared->Lock);
  return fLoadShared->LoadedFilename;
}

void TVelkFileList::SetLoadedFilename(const QString& filename) {
  const std::lock_guard guard(fLoadShared->Lock);
  fLoadShared->LoadedFilename = filename;
}

bool TVelkFileList::Loading() const {
  return fPImageLoader && fPImageLoader->Working() && !fPImageLoader->Preloading();
}

QString TVelkFileList::GetLastError() const { return fPImageLoader ? fPImageLoader->LastError() : QString(); }

void TVelkFileList::DisplayCurrent(bool reload, bool reloadThumb) {
  if (fLinkedView) {
    fPImageLoader->SetLoadWidth(fLinkedView->ViewWidth());
    fPImageLoader->SetLoadHeight(fLinkedView->ViewHeight());
  }
  NoteCurrentForWorkers();
  fLoadTimer->stop();
  fFastLoadTimer->stop();
  fWaitTimer->stop();
  bool showCached = false;
  ELoadStatus cachedStatus = stNone;
  if (const TVelkFileItem* item = CurrentFile()) {
    const QString fn = item->Filename();
    if (reload) {
      fPImageLoader->Update(true);
      if (reloadThumb) InvalidateThumbCache(fn);
    } else if (fPImageLoader->PublishCached(fn, OnlyUsePreviewImage(), cachedStatus)) {
      showCached = true;
    } else if (fPImageLoader->isCached(fn)) {
      // A cached picture is asked for at once; a very large one takes a moment to scale
      // for the window, so a fast preview may still be quicker.
      int width = 0, height = 0;
      fPImageLoader->GetCacheDimensions(fn, width, height);
      if (width > 2048 || height > 2048) fFastLoadTimer->start();
      LoadTimerEvent();
    } else {
      fLoadTimer->start();
      fFastLoadTimer->start();
    }
  }
  fWaitTimer->start();
  fPreloadTimer->stop();
  if (showCached) {
    // A final picture in the cache is shown at once, without the loader thread, which may
    // be busy preloading the next photo: paging never waits for a decode then. The loader
    // is not asked; preloading goes on from here as after any final picture.
    SetLoadedFilename(CurrentFile()->Filename());
    fPImageLoader->SetPreloading(false);
    // A cycle for another photo that is still running would name its own photo as loaded
    // when it publishes; a request for this one, answered from the cache, follows it.
    if (fPImageLoader->Busy()) fPImageLoader->Update(true);
    ImageLoadedEvent(true, cachedStatus);
  }
}

void TVelkFileList::RedisplayImage() {
  if (!fLinkedView || !fPImageLoader) return;
  fLinkedView->AssignBitmap(fPImageLoader->LoadedBitmap());
  fLinkedView->Repaint();
}

void TVelkFileList::InvalidateThumbCache(const QString& filename) {
  // The old entries go at once: the reload that follows a change must not find them
  // before the worker has made the new ones.
  TThumbnailCache().Remove(filename);
  std::thread([filename] {
    QImage bitmap;
    GetThumbFromCache(bitmap, filename, 1024, tfSlowReclaim);
  }).detach();
}

void TVelkFileList::RemoveFromCache(const QString& filename) {
  if (fPImageLoader) fPImageLoader->RemoveFromCache(filename);
}

void TVelkFileList::CancelThreads() {
  fLoadShared->FCancelThreads = true;
  fLoadShared->Gate->Close();
  const std::lock_guard guard(fLoadShared->Lock);
  for (TImageDecoder* decoder : fLoadShared->Decoders) decoder->Abort();
}

int TVelkFileList::FastLoadThreads() const {
  const std::lock_guard guard(fLoadShared->FFastLoadCs);
  return fLoadShared->FFastLoadThreads;
}

// --- timers

void TVelkFileList::LoadTimerEvent() {
  DebugLog(QStringLiteral("LoadTimerEvent()"));
  fLoadTimer->stop();
  fPImageLoader->Update(false);
}

void TVelkFileList::FastLoadTimerEvent() {
  fFastLoadTimer->stop();
  QElapsedTimer clock;
  clock.start();
  const qint64 startTick = clock.msecsSinceReference();
  {
    const std::lock_guard guard(fLoadShared->FFastLoadCs);
    ++fLoadShared->FFastLoadThreads;
  }
  std::thread(FastPreviewBody, fLoadShared, this, &fLinkedView, startTick).detach();
}

void TVelkFileList::WaitTimerEvent() {
  if (!OnWaitIndicator) return;
  if (Count() > 0 && fLastStatus != stFailed)
    OnWaitIndicator(!IsCurrentFileLoaded());
  else
    OnWaitIndicator(false);
}

void TVelkFileList::PreloadTimerEvent() {
  if (IsCurrentFileLoaded() && UseLoadCache()) {
    fPreloadTimer->stop();
    fPImageLoader->Preload();
  }
}

// --- loader notifications (user-interface thread, the loader waiting)

void TVelkFileList::ImageLoadedEvent(bool done, ELoadStatus status) {
  if (fPImageLoader && fLinkedView) {
    static const char* const kDisplaying[] = {nullptr, "Displaying windows preview", "Displaying embedded JPEG",
                                              "Displaying ImEn preview", "Displaying full image"};
    if (status >= stWinPreview && status <= stFullImage) {
      DebugLog(QString::fromLatin1(kDisplaying[status]));
      fLinkedView->AssignBitmap(fPImageLoader->LoadedBitmap());
      fLinkedView->AssignParams(fPImageLoader->LoadedParams());
      fLinkedView->Repaint();
    }
    if (done) {
      SetScreenCursor(TScreenCursor::Default);
      fWaitTimer->stop();
    }
    DoLoaded(done, status);
  }
  if (done && UseLoadCache()) EnableTimer(fPreloadTimer);
}

void TVelkFileList::ImagePreloadedEvent() {
  const TVelkFileItem* item = CurrentFile();
  if (item && item->Filename() == fOldCurrentImageFn) EnableTimer(fPreloadTimer);
}

// --- fast previews

namespace {

QString CurrentFor(TLoadShared& shared) {
  const std::lock_guard guard(shared.Lock);
  return shared.CurrentFilename;
}

// A small picture of the photo: the thumbnail cache's, a RAW or JPEG file's EXIF
// thumbnail, else a strongly reduced decode.
bool DecodeFastPreview(TLoadShared& shared, const QString& fn, QImage& bitmap, qint64 startTick,
                       const QElapsedTimer& clock) {
  // Workers whose photo is no longer current give up before they decode; the others wait
  // for one of the two decoding places.
  bool slot = false;
  while (!shared.FCancelThreads && !shared.Obsolete(fn))
    if ((slot = shared.DecodeSlots.tryAcquire(1, 20))) break;
  if (!slot) return false;
  struct TRelease {
    QSemaphore& Slots;
    ~TRelease() { Slots.release(); }
  } release{shared.DecodeSlots};
  if (shared.Obsolete(fn)) return false;

  TImageDecoder d;
  d.Options().AutoAdjustOrientation = true;
  d.Options().RAW_GetExifThumbnail = true;
  d.Options().JPEG_GetExifThumbnail = true;
  d.Options().RAW_GetEmbeddedJpeg = true;
  d.Options().ReadMetadata = ExtractFileExt(fn).toLower() != QLatin1String(".cr3");
  d.Options().RAW_EmbeddedJpegLoading = TRawEmbeddedJpegLoading::Scaled;
  d.Options().RAW_EmbeddedJpegMinWidth = d.Options().RAW_EmbeddedJpegMinHeight = 1024;
  {
    const std::lock_guard guard(shared.Lock);
    shared.Decoders.insert(&d);
  }
  // A file without a thumbnail of its own is decoded at the strongest DCT reduction.
  bool ok = !shared.FCancelThreads && d.LoadFromFile(fn, bitmap, QSize(256, 256)) && bitmap.width() > 0;
  {
    const std::lock_guard guard(shared.Lock);
    shared.Decoders.erase(&d);
  }
  const int orientation = d.Params().EXIF_Orientation();
  if (ok && orientation > 5 && bitmap.width() > bitmap.height() && !shared.Obsolete(fn)) {
    if (shared.FCancelThreads) return false;
    DebugLog(QStringLiteral("adjusting fast preview orientation"));
    ApplyExifOrientation(bitmap, orientation);
  }
  if (ok)
    DebugLog(QStringLiteral("EXIF thumb extracted (%1x%2) for %3 (%4 ms)")
                 .arg(bitmap.width())
                 .arg(bitmap.height())
                 .arg(fn)
                 .arg(clock.msecsSinceReference() - startTick));
  return ok;
}

void FastPreviewBody(std::shared_ptr<TLoadShared> shared, QObject* list, ILinkedView* const* view,
                     qint64 startTick) {
  QElapsedTimer clock;
  clock.start();
  const QString fn = CurrentFor(*shared);
  if (!fn.isEmpty()) {
    DebugLog(QStringLiteral("Loading fast preview for %1").arg(fn));
    QImage bitmap;
    bool ok = GetFastThumbFromCache(bitmap, fn);
    if (ok)
      DebugLog(QStringLiteral("Thumb extracted from cache (%1x%2) for %3 (%4 ms)")
                   .arg(bitmap.width())
                   .arg(bitmap.height())
                   .arg(fn)
                   .arg(clock.msecsSinceReference() - startTick));
    else
      ok = DecodeFastPreview(*shared, fn, bitmap, startTick, clock);
    if (ok && !shared->FCancelThreads) {
      if (shared->Obsolete(fn)) {
        DebugLog(QStringLiteral("fast preview obsolete"));
      } else {
        // Asked again on the user-interface thread: the loader may have shown a better
        // picture while this one was on its way, and a preview must never cover it.
        TSyncGate::Run(shared->Gate, list, [shared, fn, view, bitmap] {
          if (shared->Obsolete(fn)) {
            DebugLog(QStringLiteral("fast preview obsolete"));
          } else if (ILinkedView* v = *view) {
            v->AssignBitmap(bitmap);
            v->Repaint();
          }
        });
      }
    }
  }
  const std::lock_guard guard(shared->FFastLoadCs);
  --shared->FFastLoadThreads;
}

}  // namespace
