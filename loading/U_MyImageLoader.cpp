#include "loading/U_MyImageLoader.h"

#include "Common/U_DebugLog.h"
#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "Common/U_SyncGate.h"
#include "loading/U_BitmapOps.h"
#include "loading/U_Cr3Exif.h"
#include "loading/U_DecoderPresets.h"
#include "loading/U_ExifSummary.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_AreaReduce.h"
#include "loading/U_RawPreview.h"
#include "loading/U_StartupDecode.h"
#include "loading/U_ThumbnailSource.h"
#include "platform/U_ThumbnailCache.h"

#include <QElapsedTimer>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>

namespace {

QString BoolText(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }

qint64 Ms(const QElapsedTimer& t) { return t.elapsed(); }

// "CR3 preview 1620x1080", "raw data 1224x816", "nothing".
QString PickText(const TRawPick& pick) {
  if (pick.Source == TRawSource::None) return QStringLiteral("nothing");
  return QStringLiteral("%1 %2x%3")
      .arg(pick.Source == TRawSource::RawData ? QStringLiteral("raw data") : pick.Origin)
      .arg(pick.Size.width())
      .arg(pick.Size.height());
}

}  // namespace

QString StatusName(ELoadStatus status) {
  switch (status) {
    case stNone: return QStringLiteral("stNone");
    case stWinPreview: return QStringLiteral("stWinPreview");
    case stEmbeddedJpeg: return QStringLiteral("stEmbeddedJpeg");
    case stImEnPreview: return QStringLiteral("stImEnPreview");
    case stFullImage: return QStringLiteral("stFullImage");
    case stFailed: return QStringLiteral("stFailed");
    case stPreload: return QStringLiteral("stPreload");
  }
  return {};
}

TMyImageLoader::TMyImageLoader(QObject* context)
    : fContext(context), fIo(std::make_unique<TImageDecoder>()), fGate(std::make_shared<TSyncGate>()) {
  setObjectName(QStringLiteral("ImageLoader"));
  start();
}

TMyImageLoader::~TMyImageLoader() {
  DebugLog(QStringLiteral("TMyImageLoader.Destroy Begin"));
  Cancel();
  wait();
  {
    const std::lock_guard guard(fRequestLock);
    Q_ASSERT(fFinished || !isRunning());
  }
  DebugLog(QStringLiteral("TMyImageLoader.Destroy End"));
}

void TMyImageLoader::Dispose(std::unique_ptr<TMyImageLoader> loader, QDeadlineTimer deadline) {
  if (!loader) return;
  loader->Cancel();
  if (loader->wait(deadline)) return;  // the unique_ptr deletes it
  DebugLog(QStringLiteral("The image loader did not end in time; it is left to end by itself"));
  // It goes once its thread has ended, when the user-interface thread still runs events.
  TMyImageLoader* left = loader.release();
  QObject::connect(left, &QThread::finished, left, &QObject::deleteLater);
  if (left->isFinished()) delete left;
}

void TMyImageLoader::Cancel() {
  fCancel = true;
  // A hand-over waiting for the owner's thread gives up: the owner may be waiting for
  // this thread right now.
  fGate->Close();
  const std::lock_guard guard(fRequestLock);
  fIo->Abort();  // under the lock: the loader thread may be taking over the start's decoder
  fDoneEvent = true;
  fRequestChanged.notify_all();
}

TLoadView TMyImageLoader::AddView(std::function<void(const TLoadResult&)> onResult) {
  const std::lock_guard guard(fRequestLock);
  const TLoadView view = ++fLastView;
  fViews[view].OnResult = std::move(onResult);
  return view;
}

void TMyImageLoader::RemoveView(TLoadView view) {
  {
    const std::lock_guard guard(fRequestLock);
    fViews.erase(view);
    if (fWorking && fCycleView == view) {
      fSuperseded = true;
      fIo->Abort();
    }
  }
  const std::lock_guard guard(fCacheLock);
  for (TCacheSlot& slot : fBitmapCache)
    std::erase_if(slot.Fitted, [view](const TFittedCopy& copy) { return copy.View == view; });
}

void TMyImageLoader::Request(const TLoadRequest& request) {
  const std::lock_guard guard(fRequestLock);
  const auto it = fViews.find(request.View);
  if (it == fViews.end()) return;  // a view that has gone, or never came
  TViewState& state = it->second;
  const bool show = !request.Preload && !request.Larger;
  if (!request.Preload && fWorking && !fCycleFilename.isEmpty() && fCycleFilename != request.Filename &&
      (fCycleView == request.View || fCyclePreload)) {
    // The user has moved on from the photo being decoded: its picture would only be
    // cached, and the one now wanted would wait behind the rest of that decode. Another
    // view's photo is left to finish: that view still shows it.
    fSuperseded = true;
    fIo->Abort();
  }
  if (request.Larger) {
    state.Larger = request;
    state.LargerOrder = ++fRequestOrder;
  } else {
    state.Waiting = request;
    state.WaitingOrder = ++fRequestOrder;
    // The magnifier's picture of a photo left is wanted no more.
    if (show && state.Larger && state.Larger->Filename != request.Filename) state.Larger.reset();
  }
  if (!request.FitArea.isEmpty()) {
    state.FitArea = request.FitArea;
    TStartupDecode::SetFitArea(request.FitArea);
  }
  fRequestChanged.notify_all();
}

void TMyImageLoader::WithdrawLarger(TLoadView view) {
  const std::lock_guard guard(fRequestLock);
  const auto it = fViews.find(view);
  if (it != fViews.end()) it->second.Larger.reset();
  if (fWorking && fCycleLarger && fCycleView == view) {
    fSuperseded = true;
    fIo->Abort();
  }
}

bool TMyImageLoader::AnyWaiting() const {
  for (const auto& [view, state] : fViews)
    if (state.Waiting || state.Larger) return true;
  return false;
}

TLoadRequest TMyImageLoader::TakeNextRequest() {
  // Pictures a view waits for come before preloads; among them the latest asked first.
  std::optional<TLoadRequest>* best = nullptr;
  quint64 bestOrder = 0;
  bool bestWanted = false;
  for (auto& [view, state] : fViews) {
    const auto consider = [&](std::optional<TLoadRequest>& request, quint64 order) {
      if (!request) return;
      const bool wanted = !request->Preload;
      if (best && (bestWanted > wanted || (bestWanted == wanted && bestOrder > order))) return;
      best = &request;
      bestOrder = order;
      bestWanted = wanted;
    };
    consider(state.Waiting, state.WaitingOrder);
    consider(state.Larger, state.LargerOrder);
  }
  if (!best) return {};
  TLoadRequest request = std::move(**best);
  best->reset();
  return request;
}

bool TMyImageLoader::Recycle(QImage& picture) {
  if (!picture.isDetached()) return false;
  const std::lock_guard guard(fRequestLock);
  if (!fRecycled.isNull()) return false;
  fRecycled = std::move(picture);
  return true;
}

bool TMyImageLoader::Serving(TLoadView view, const QString& filename) {
  const std::lock_guard guard(fRequestLock);
  const auto it = fViews.find(view);
  if (it == fViews.end()) return false;
  if (const std::optional<TLoadRequest>& waiting = it->second.Waiting) return !waiting->Preload && waiting->Filename == filename;
  return fWorking && fCycleView == view && !fCyclePreload && !fCycleLarger && !fSuperseded && fCycleFilename == filename;
}

bool TMyImageLoader::Showing(TLoadView view) {
  const std::lock_guard guard(fRequestLock);
  const auto it = fViews.find(view);
  if (it == fViews.end()) return false;
  if (it->second.Waiting && !it->second.Waiting->Preload) return true;
  return fWorking && fCycleView == view && !fCyclePreload && !fCycleLarger;
}

void TMyImageLoader::SetFitArea(TLoadView view, QSize area) {
  const std::lock_guard guard(fRequestLock);
  const auto it = fViews.find(view);
  if (it == fViews.end()) return;
  it->second.FitArea = area;
  TStartupDecode::SetFitArea(area);
}

QSize TMyImageLoader::FitArea() {
  const std::lock_guard guard(fRequestLock);
  const auto it = fViews.find(fCycle.View);
  return it == fViews.end() ? QSize() : it->second.FitArea;
}

bool TMyImageLoader::Busy() {
  const std::lock_guard guard(fRequestLock);
  return AnyWaiting() || fWorking;
}

void TMyImageLoader::Preload(const QStringList& nextFiles, const TLoadRequest& like) {
  DebugLog(QStringLiteral("Preload()  [cache next files]"));
  for (int offset = 1; offset <= nextFiles.size(); ++offset) {
    const QString& filename = nextFiles[offset - 1];
    DebugLog(QStringLiteral("Next file %1 = %2").arg(offset).arg(ExtractFileName(filename)));
    if ((!isCached(filename) || NeedsFitting(filename, like.View, like.FitArea)) && !KnownFailure(filename)) {
      TLoadRequest request = like;
      request.Filename = filename;
      request.Preload = true;
      Request(request);
      return;
    }
  }
}

// --- cache

void TMyImageLoader::ClearCache() {
  const std::lock_guard guard(fCacheLock);
  for (TCacheSlot& slot : fBitmapCache) slot = TCacheSlot();
}

int TMyImageLoader::GetCacheIdxLocked(const QString& filename) const {
  if (filename.isEmpty()) return -1;
  for (int i = 0; i < CacheSlots; ++i)
    if (fBitmapCache[size_t(i)].Filename == filename) return i;
  return -1;
}

int TMyImageLoader::GetCacheIdx(const QString& filename) const {
  const std::lock_guard guard(fCacheLock);
  return GetCacheIdxLocked(filename);
}

bool TMyImageLoader::GetCacheDimensions(const QString& filename, int& width, int& height) const {
  width = 0;
  height = 0;
  const std::lock_guard guard(fCacheLock);
  const int idx = GetCacheIdxLocked(filename);
  if (idx < 0) return false;
  width = fBitmapCache[size_t(idx)].Bitmap.width();
  height = fBitmapCache[size_t(idx)].Bitmap.height();
  return true;
}

void TMyImageLoader::RemoveFromCache(const QString& filename) {
  const std::lock_guard guard(fCacheLock);
  const int idx = GetCacheIdxLocked(filename);
  if (idx < 0) return;
  fBitmapCache[size_t(idx)] = TCacheSlot();
  // The next new entry goes into the slot after this one.
  fBitmapCacheLastIdx = idx;
}

void TMyImageLoader::AddToCache(const QImage& bitmap) {
  if (bitmap.isNull() || !fCycle.UseCache) return;
  const QString& filename = fCycle.Filename;
  // Made before the lock: the owner's thread reads the cache while paging.
  const QImage fitted = FittedCopy();
  const std::lock_guard guard(fCacheLock);
  const int idx = GetCacheIdxLocked(filename);
  if (idx == -1) {
    fBitmapCacheLastIdx = fBitmapCacheLastIdx + 1 > CacheSlots - 1 ? 0 : fBitmapCacheLastIdx + 1;
  } else {
    const QImage& held = fBitmapCache[size_t(idx)].Bitmap;
    // Only a picture larger in both dimensions replaces an entry.
    if (held.width() >= bitmap.width() || held.height() >= bitmap.height()) return;
    fBitmapCacheLastIdx = idx;
  }
  if (fCancel) return;
  // The slot shares the picture; nothing writes into a picture once it is handed over.
  // A new picture: the other views' copies of the one before are of no use.
  TCacheSlot& slot = fBitmapCache[size_t(fBitmapCacheLastIdx)];
  slot = {bitmap, {}, filename, fStatus, fIo->Params()};
  if (!fitted.isNull()) slot.Fitted.push_back({fCycle.View, fitted});
  DebugLog(QStringLiteral("image cached to #%1 \"%2\" (%3x%4)")
               .arg(fBitmapCacheLastIdx)
               .arg(filename)
               .arg(bitmap.width())
               .arg(bitmap.height()));
}

QImage TMyImageLoader::FittedFor(const TCacheSlot& slot, TLoadView view) {
  for (const TFittedCopy& copy : slot.Fitted)
    if (copy.View == view) return copy.Picture;
  return {};
}

void TMyImageLoader::SetFitted(TCacheSlot& slot, TLoadView view, const QImage& fitted) {
  for (TFittedCopy& copy : slot.Fitted)
    if (copy.View == view) {
      copy.Picture = fitted;
      return;
    }
  slot.Fitted.push_back({view, fitted});
}

bool TMyImageLoader::NeedsFitting(const QString& filename, TLoadView view, QSize area) const {
  const std::lock_guard guard(fCacheLock);
  const int idx = GetCacheIdxLocked(filename);
  if (idx < 0) return false;
  const TCacheSlot& slot = fBitmapCache[size_t(idx)];
  const QSize target = FittedSize(slot.Bitmap.size(), area);
  return !target.isEmpty() && FittedFor(slot, view).size() != target;
}

std::optional<TLoadResult> TMyImageLoader::CachedFinal(const QString& filename, bool previewOnly, TLoadView view) const {
  const std::lock_guard guard(fCacheLock);
  const int idx = GetCacheIdxLocked(filename);
  if (idx < 0) return std::nullopt;
  const TCacheSlot& slot = fBitmapCache[size_t(idx)];
  const bool final = slot.Status == stFullImage ||
                     (previewOnly && (slot.Bitmap.width() >= 1024 || slot.Bitmap.height() >= 1024));
  if (!final) return std::nullopt;
  DebugLog(QStringLiteral("showing cached image #%1 \"%2\" (%3x%4)")
               .arg(idx)
               .arg(slot.Filename)
               .arg(slot.Bitmap.width())
               .arg(slot.Bitmap.height()));
  TLoadResult result;
  result.View = view;
  result.Filename = slot.Filename;
  result.Bitmap = slot.Bitmap;
  result.Fitted = FittedFor(slot, view);
  result.Params = slot.Params;
  result.Status = slot.Status;
  result.Done = true;
  return result;
}

namespace {

// When and how large a file is: what tells a changed file from the one that failed.
bool FileStamp(const QString& filename, qint64& stamp, qint64& size) {
  const QFileInfo info(filename);
  if (!info.exists()) return false;
  stamp = info.lastModified().toMSecsSinceEpoch();
  size = info.size();
  return true;
}

}  // namespace

std::optional<TMyImageLoader::TFailure> TMyImageLoader::KnownFailure(const QString& filename) const {
  qint64 stamp = 0, size = 0;
  std::optional<TFailure> failure;
  {
    const std::lock_guard guard(fCacheLock);
    const auto it = fFailures.find(filename);
    if (it == fFailures.end()) return std::nullopt;
    failure = it->second;
  }
  if (!FileStamp(filename, stamp, size) || stamp != failure->Stamp || size != failure->Size) return std::nullopt;
  return failure;
}

void TMyImageLoader::NoteFailure(const QString& filename) {
  TFailure failure;
  failure.Error = fLastError;
  if (!FileStamp(filename, failure.Stamp, failure.Size)) return;  // a missing file is looked for again
  const std::lock_guard guard(fCacheLock);
  fFailures[filename] = failure;
}

QString TMyImageLoader::CacheFilename(int slot) const {
  const std::lock_guard guard(fCacheLock);
  return slot >= 0 && slot < CacheSlots ? fBitmapCache[size_t(slot)].Filename : QString();
}

ELoadStatus TMyImageLoader::CacheStatus(int slot) const {
  const std::lock_guard guard(fCacheLock);
  return slot >= 0 && slot < CacheSlots ? fBitmapCache[size_t(slot)].Status : stNone;
}

int TMyImageLoader::CacheLastIdx() const {
  const std::lock_guard guard(fCacheLock);
  return fBitmapCacheLastIdx;
}

// --- the thread

void TMyImageLoader::run() {
  while (!fCancel) {
    if (!WaitForRequest()) break;
    if (!LoadCycle()) break;
  }
  // The destructor takes this lock after wait(): everything the thread did is then ordered
  // before the object goes, visibly also to tools that cannot see inside QThread::wait.
  const std::lock_guard guard(fRequestLock);
  fFinished = true;
}

bool TMyImageLoader::WaitForRequest() {
  std::unique_lock lock(fRequestLock);
  fRequestChanged.wait(lock, [this] { return AnyWaiting() || fDoneEvent; });
  if (fDoneEvent) return false;
  fWorking = true;  // in the same step, so that Busy never misses the cycle to come
  // The request is taken in the same step too, so that Serving never sees the loader at
  // work on the file of the cycle before. The whole cycle serves this one request, photo to
  // show, preload or larger picture, even when a new request comes meanwhile.
  fCycle = TakeNextRequest();
  fCycleFilename = fCycle.Filename;
  fCycleView = fCycle.View;
  fCyclePreload = fCycle.Preload;
  fCycleLarger = fCycle.Larger;
  // Under the lock that Request aborts under: an abort meant for the cycle before never
  // reaches this one, and one meant for this one is never lost. A cancel stays.
  fSuperseded = false;
  if (!fCancel) fIo->ResetAbort();
  return true;
}

bool TMyImageLoader::LoadCycle() {
  const std::lock_guard crit(fCrit);
  fWorking = true;
  struct TWorkingScope {
    std::atomic<bool>& Working;
    ~TWorkingScope() { Working = false; }
  } working{fWorking};
  if (fCancel) return false;
  fStatus = stNone;
  fDone = false;
  fLastError.clear();
  fFacts = TPhotoFacts();
  if (fCycle.Filename.isEmpty()) return true;
  if (fCycle.Larger) {
    LoadLarger();
    return !fCancel;
  }
  if (fCycle.Preload && fCycle.UseCache && GetCacheIdx(fCycle.Filename) >= 0) {
    RefreshFitted(fCycle.Filename);
    return true;
  }
  LoadPhoto();
  // A photo shown to its end: a decode begun at the start for another file is never taken.
  if (!fCycle.Preload && !Stopped()) TStartupDecode::End();
  // A superseded cycle just ends; the request that superseded it is waiting.
  return !fCancel;
}

TMyImageLoader::TStep TMyImageLoader::LoadPhoto() {
  const QString& filename = fCycle.Filename;
  QImage recycled;
  {
    const std::lock_guard guard(fRequestLock);
    recycled = std::move(fRecycled);
    fRecycled = QImage();
  }
  if (!recycled.isNull()) fIo->OfferSpare(std::move(recycled));
  if (const std::optional<TFailure> failure = KnownFailure(filename)) {
    // Failed before and unchanged since: the same answer at once, without a decode.
    DebugLog(QStringLiteral("Not loading \"%1\" again: it failed and has not changed since").arg(filename));
    if (fCycle.Preload) return TStep::EndCycle;
    fFacts.CannotLoad = true;
    fStatus = stFailed;
    fLastError = failure->Error;
    fDone = true;
    Notify();
    return TStep::EndCycle;
  }
  ReadParamsAndSummary();
  fBitmap = QImage();
  fShown = QImage();
  fFullPlanned = false;
  fFullPick = TRawPick();

  if (fCycle.UseCache && GetCacheIdx(filename) >= 0) {
    const TStep step = StageCached();
    if (step != TStep::Next) return step;
  } else {
    for (auto stage : {&TMyImageLoader::StageThumbnail, &TMyImageLoader::StageFujiJpeg, &TMyImageLoader::StagePreview}) {
      const TStep step = (this->*stage)();
      if (step != TStep::Next) return step;
    }
  }
  StageFullImage();
  if (Stopped()) return TStep::Leave;
  if (!fCycle.Preload) fDone = true;
  Notify();
  return TStep::EndCycle;
}

void TMyImageLoader::ReadParamsAndSummary() {
  const QString& filename = fCycle.Filename;
  fIo->ResetParams();
  // Every stage sets its own options; these hold for the parameter read and the Fuji JPEG.
  fIo->Options() = LoaderPreviewOptions(filename, fCycle.PreviewOnly);
  if (!fIo->ReadParams(filename)) {
    fOriginalWidth = 0;
    fOriginalHeight = 0;
    fUprightSize = QSize();
    return;  // the summary lines keep their old values
  }
  fOriginalWidth = fIo->Params().OriginalWidth;
  fOriginalHeight = fIo->Params().OriginalHeight;
  fUprightSize = QSize(fIo->Params().Width, fIo->Params().Height);
  fFacts.HasRecordingDate = true;
  fFacts.RecordingDate = fIo->Params().EXIF_DateTime();
  TImageParams p = fIo->Params();
  // A CR3 file's boxes that cannot be read leave the summary as it was, not the size: with
  // a size of 0 x 0 its first preview would count as the whole picture.
  if (!ReadsMetadata(filename) && !ReadCr3Exif(filename, p)) return;
  fFacts.HasSummary = true;
  fFacts.Summary = BuildExifSummary(p);
}

TMyImageLoader::TStep TMyImageLoader::StageCached() {
  if (fCycle.Preload) {
    Notify();
    return TStep::EndCycle;
  }
  {
    // The cached picture is handed over with the parameters just read for it.
    const std::lock_guard guard(fCacheLock);
    const int idx = GetCacheIdxLocked(fCycle.Filename);
    if (idx < 0) return TStep::Next;
    const TCacheSlot& slot = fBitmapCache[size_t(idx)];
    fBitmap = slot.Bitmap;
    fFitted = FittedFor(slot, fCycle.View);  // none yet for a view that has not shown it
    fFittedKey = slot.Bitmap.cacheKey();
    fStatus = slot.Status;
    DebugLog(QStringLiteral("returning cached image #%1 \"%2\" (%3x%4)")
                 .arg(idx)
                 .arg(slot.Filename)
                 .arg(fBitmap.width())
                 .arg(fBitmap.height()));
  }
  fDone = CheckLoadDimensions(fBitmap.width(), fBitmap.height());
  if (Stopped()) return TStep::Leave;
  // A view that had no fitted copy of this picture (it was decoded for another) keeps the
  // one made now: its next visit is one blit.
  if (!fCycle.Preload) KeepFitted(fCycle.Filename, fBitmap, FittedCopy());
  Notify();
  fShown = fBitmap;  // shares the picture: the decoder cannot write into it either
  // The full decode must not write into the cached picture's memory.
  fBitmap = QImage();
  return fDone ? TStep::EndCycle : TStep::Next;
}

TMyImageLoader::TStep TMyImageLoader::StageThumbnail() {
  const QString& filename = fCycle.Filename;
  DebugLog(QStringLiteral("Loading preview \"%1\"").arg(filename));
  QElapsedTimer timer;
  timer.start();
  // Only a thumbnail the cache holds already: making a missing one costs a scaled decode
  // and a PNG write before the full decode even starts, which would delay the picture.
  QImage thumb;
  if (!GetThumbFromCache(thumb, filename, 1024, tfInCacheOnly) || thumb.width() <= 0) return TStep::Next;
  DebugLog(QStringLiteral("GetThumbFromCache returned %1x%2 for %3 (%4 ms)")
               .arg(thumb.width())
               .arg(thumb.height())
               .arg(filename)
               .arg(Ms(timer)));
  fBitmap = thumb.format() == QImage::Format_RGB32 ? thumb : thumb.convertToFormat(QImage::Format_RGB32);
  AdjustPreviewOrientation();
  fStatus = stWinPreview;
  const bool done = CheckLoadDimensions(fBitmap.width(), fBitmap.height());
  if (!fCycle.Preload) {
    fDone = done;
    if (Stopped()) return TStep::Leave;
  }
  Notify();
  fShown = fBitmap;
  AddToCache(fBitmap);
  return done ? TStep::EndCycle : TStep::Next;
}

TMyImageLoader::TStep TMyImageLoader::StageFujiJpeg() {
  const QString& filename = fCycle.Filename;
  if (!SameTextAscii(ExtractFileExt(filename), u".raf")) return TStep::Next;
  DebugLog(QStringLiteral("Trying Fuji extraction"));
  QElapsedTimer timer;
  timer.start();
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) return TStep::Next;
  quint32 offset = 0, length = 0;
  if (!FindRafJpeg(&file, offset, length) || !file.seek(offset)) return TStep::Next;
  const QSize hint = fCycle.PreviewOnly ? QSize(2048, 2048) : QSize();
  if (!fIo->LoadFromStreamJpeg(file, fBitmap, hint)) fBitmap = QImage();
  fIo->Params().FileType = ioRAW;
  if (Stopped()) return TStep::Leave;
  DebugLog(QStringLiteral("Loaded %1x%2 for %3 (%4 ms)")
               .arg(fBitmap.width())
               .arg(fBitmap.height())
               .arg(filename)
               .arg(Ms(timer)));
  return AcceptLoadedBitmap(stEmbeddedJpeg) ? TStep::EndCycle : TStep::Next;
}

TMyImageLoader::TStep TMyImageLoader::StagePreview() {
  if (fStatus == stEmbeddedJpeg) return TStep::Next;  // a Fuji JPEG was shown and found too small
  const QString& filename = fCycle.Filename;
  DebugLog(QStringLiteral("Trying ImEnIO preview"));
  QElapsedTimer timer;
  timer.start();
  // A RAW file's preview is decoded here only when it is kept: when it is nearly the whole
  // picture, or when it is the very picture the full decode would take, and not smaller
  // than a picture shown already. Anything else would be decoded only to be thrown away,
  // the raw data above all, which the full decode then develops once.
  bool takenByFullDecode = false;
  if (fIo->Params().FileType == ioRAW) {
    fIo->Options() = LoaderPreviewOptions(filename, fCycle.PreviewOnly);
    TRawPick pick;
    const bool picked = fIo->PickRawSource(filename, pick);
    const bool preview = picked && pick.Source == TRawSource::Preview;
    // The full decode is sized by the picture this stage would have decoded.
    PlanFullImage(picked ? pick.Size : QSize(fIo->Params().Width, fIo->Params().Height));
    takenByFullDecode = preview && pick == fFullPick;
    const int originalLongSide = std::max(fIo->Params().OriginalWidth, fIo->Params().OriginalHeight);
    const int pickLongSide = std::max(pick.Size.width(), pick.Size.height());
    const bool nearlyWhole = preview && pickLongSide >= 0.9 * originalLongSide;
    const bool smallerThanShown = pickLongSide < std::max(fShown.width(), fShown.height());
    if ((!takenByFullDecode && !nearlyWhole) || smallerThanShown) {
      DebugLog(QStringLiteral("No preview to keep (%1); left to the full decode").arg(PickText(pick)));
      return Stopped() ? TStep::Leave : TStep::Next;
    }
  }
  fIo->Options() = LoaderPreviewOptions(filename, fCycle.PreviewOnly);
  fIo->Options().FitArea = [this] { return FitArea(); };
  if (Stopped()) return TStep::Leave;
  const bool ok = TakeStartupDecode() || fIo->LoadFromFile(filename, fBitmap);
  TakeDecodersFittedCopy();
  if (!ok && fIo->LastErrorKind() == TDecodeError::FileOpen) fLastError = fIo->LastError();
  const bool embedded = fIo->Options().RAW_GetEmbeddedJpeg;
  // Like with like: the picture is upright, the original size as stored. A portrait photo
  // turned by its EXIF orientation would otherwise be compared by its short side with the
  // stored long side, thrown away and decoded again in full.
  const int longSide = std::max(fBitmap.width(), fBitmap.height());
  const int originalLongSide = std::max(fIo->Params().OriginalWidth, fIo->Params().OriginalHeight);
  const bool full = ok && embedded && (takenByFullDecode || longSide >= 0.9 * originalLongSide);
  if (Stopped()) return TStep::Leave;
  if (ok)
    DebugLog(QStringLiteral("Loaded %1 at %2x%3 for %4 (%5 ms)")
                 .arg(embedded ? QStringLiteral("embedded JPEG") : QStringLiteral("image"))
                 .arg(fBitmap.width())
                 .arg(fBitmap.height())
                 .arg(filename)
                 .arg(Ms(timer)));
  else
    DebugLog(QStringLiteral("Loading of ImEnIO preview failed"));
  if (full && (AcceptLoadedBitmap(stFullImage) || AcceptLoadedBitmap(stImEnPreview))) return TStep::EndCycle;
  return Stopped() ? TStep::Leave : TStep::Next;
}

bool TMyImageLoader::TakeStartupDecode() {
  if (fIo->Params().FileType != ioJPEG) return false;
  std::unique_ptr<TStartupDecode> early = TStartupDecode::Take(fCycle.Filename);
  if (!early) return false;
  {
    // From here on an abort reaches the decoder at work.
    const std::lock_guard guard(fRequestLock);
    std::swap(fIo, early->Decoder());
    if (Stopped()) fIo->Abort();
  }
  const bool ok = early->Wait(fBitmap);
  DebugLog(QStringLiteral("Took over the decode begun at the start (%1)").arg(BoolText(ok)));
  return ok;
}

void TMyImageLoader::StageFullImage() {
  const QString& filename = fCycle.Filename;
  DebugLog(QStringLiteral("Loading full image \"%1\"").arg(filename));
  QElapsedTimer timer;
  timer.start();
  fFacts.CannotLoad = false;
  DebugLog(QStringLiteral("Trying ImEnIO"));
  PlanFullImage(QSize(fIo->Params().Width, fIo->Params().Height));
  fIo->Options().FitArea = [this] { return FitArea(); };
  if (Stopped()) return;
  // Never a smaller picture in place of a larger one already shown: a RAW file whose
  // sources are all smaller keeps the shown picture as its full one.
  const auto longSide = [](QSize s) { return std::max(s.width(), s.height()); };
  const int shownLongSide = longSide(fShown.size());
  if (fFullPick.Source != TRawSource::None && longSide(fFullPick.Size) < shownLongSide) {
    DebugLog(QStringLiteral("Keeping the %1x%2 picture shown: the full decode would give %3x%4")
                 .arg(fShown.width())
                 .arg(fShown.height())
                 .arg(fFullPick.Size.width())
                 .arg(fFullPick.Size.height()));
    fBitmap = fShown;
    fStatus = stFullImage;
    AddToCache(fBitmap);
    return;
  }
  const bool ok = fIo->LoadFromFile(filename, fBitmap);
  TakeDecodersFittedCopy();
  if (Stopped()) return;
  if (ok && fIo->Params().Width > 0 && fIo->Params().Height > 0) {
    // A RAW file's embedded JPEG comes as stored, the camera's orientation not applied.
    AdjustPreviewOrientation();
    if (longSide(fBitmap.size()) < shownLongSide) {
      DebugLog(QStringLiteral("Keeping the %1x%2 picture shown in place of the smaller %3x%4")
                   .arg(fShown.width())
                   .arg(fShown.height())
                   .arg(fBitmap.width())
                   .arg(fBitmap.height()));
      fBitmap = fShown;
    }
    DebugLog(QStringLiteral("Loaded %1x%2 for %3 (%4 ms)")
                 .arg(fBitmap.width())
                 .arg(fBitmap.height())
                 .arg(filename)
                 .arg(Ms(timer)));
    fStatus = stFullImage;
    if (!fIo->Aborted()) AddToCache(fBitmap);
    return;
  }
  DebugLog(QStringLiteral("Loading of full image failed"));
  if (fIo->LastErrorKind() == TDecodeError::FileOpen || fIo->LastErrorKind() == TDecodeError::Format) {
    // A file that cannot be opened or decoded is a failure the window shows; left as "not
    // loaded", the wait indicator would run for ever. The error text is kept for files
    // that cannot be opened; for the others the window offers its format help.
    fFacts.CannotLoad = true;
    fStatus = stFailed;
    if (fIo->LastErrorKind() == TDecodeError::FileOpen) fLastError = fIo->LastError();
    NoteFailure(filename);
  }
}

void TMyImageLoader::PlanFullImage(QSize decoded) {
  const QString& filename = fCycle.Filename;
  if (!fFullPlanned) {
    fFullBasis = decoded;
    // A CR3 file shown in full asks for its real size: LibRaw cannot develop its raw data,
    // and its full-size JPEG stands in for it.
    QFile file(filename);
    if (!fCycle.PreviewOnly && fIo->Params().FileType == ioRAW && file.open(QIODevice::ReadOnly) && IsCr3Stream(file))
      fFullBasis = fUprightSize;
  }
  const int m = std::min(fFullBasis.width(), fFullBasis.height());
  fIo->Options() = LoaderFullOptions(filename, fCycle.PreviewOnly, m / 2, fUprightSize, fCycle.ViewSize);
  if (fFullPlanned) return;
  fFullPlanned = true;
  if (fIo->Params().FileType != ioRAW) return;
  fIo->PickRawSource(filename, fFullPick);
  DebugLog(QStringLiteral("Full decode of \"%1\": %2").arg(filename, PickText(fFullPick)));
}

// --- acceptance and hand-over

bool TMyImageLoader::CheckLoadDimensions(int width, int height) const {
  const bool onlyPreview = fCycle.PreviewOnly;
  bool result;
  if (onlyPreview) {
    result = width >= 1024 || height >= 1024;
  } else {
    const int ow = fOriginalWidth, oh = fOriginalHeight;
    // Without the original size (parameters that could not be read) no preview can be
    // known to be the whole picture; the full decode decides.
    const bool known = ow > 0 && oh > 0;
    result = (known && ((width >= ow - 100 && height >= oh - 100) || (width >= oh - 100 && height >= ow - 100))) ||
             fStatus == stFullImage;
  }
  DebugLog(QStringLiteral("CheckLoadDimensions - View: %1x%2, Loaded: %3x%4, Status: %5, OnlyPreview=%6, Result=%7")
               .arg(fCycle.ViewSize.width())
               .arg(fCycle.ViewSize.height())
               .arg(width)
               .arg(height)
               .arg(StatusName(fStatus), BoolText(onlyPreview), BoolText(result)));
  return result;
}

bool TMyImageLoader::AcceptLoadedBitmap(ELoadStatus status) {
  if (fBitmap.isNull() || fBitmap.width() <= 0 || fBitmap.height() <= 0) return false;
  AdjustPreviewOrientation();
  fStatus = status;
  const bool done = CheckLoadDimensions(fBitmap.width(), fBitmap.height());
  if (!fIo->Aborted()) {
    if (!fCycle.Preload) fDone = done;
    if (Stopped()) return done;
    Notify();
    fShown = fBitmap;
  }
  if (!fIo->Aborted()) AddToCache(fBitmap);
  return done;
}

void TMyImageLoader::AdjustPreviewOrientation() {
  const int orientation = fIo->Params().EXIF_Orientation();
  if (fIo->Params().FileType == ioRAW && orientation > 5 && fBitmap.height() < fBitmap.width()) {
    DebugLog(QStringLiteral("adjusting preview orientation"));
    ApplyExifOrientation(fBitmap, orientation);
  }
}

const QImage& TMyImageLoader::FittedCopy() {
  const QSize target = FittedSize(fBitmap.size(), FitArea());
  if (target.isEmpty()) {
    fFitted = QImage();
  } else if (fFitted.size() != target || fFittedKey != fBitmap.cacheKey()) {
    QImage fresh;  // the copies are handed out, so no memory of an earlier one is reused
    fFitted = ScaleForView(fBitmap, target, fresh);
  }
  fFittedKey = fBitmap.cacheKey();
  return fFitted;
}

void TMyImageLoader::TakeDecodersFittedCopy() {
  // Made on another core while the picture decoded; FittedCopy checks it still fits.
  if (fIo->Fitted().isNull()) return;
  fFitted = fIo->Fitted();
  fFittedKey = fBitmap.cacheKey();
}

void TMyImageLoader::KeepFitted(const QString& filename, const QImage& bitmap, const QImage& fitted) {
  if (fitted.isNull() || !fCycle.UseCache) return;
  const std::lock_guard guard(fCacheLock);
  const int idx = GetCacheIdxLocked(filename);
  // Only when the slot still holds the picture it was made from.
  if (idx >= 0 && fBitmapCache[size_t(idx)].Bitmap.cacheKey() == bitmap.cacheKey())
    SetFitted(fBitmapCache[size_t(idx)], fCycle.View, fitted);
}

void TMyImageLoader::RefreshFitted(const QString& filename) {
  QImage bitmap, fitted;
  {
    const std::lock_guard guard(fCacheLock);
    const int idx = GetCacheIdxLocked(filename);
    if (idx < 0) return;
    bitmap = fBitmapCache[size_t(idx)].Bitmap;
    fitted = FittedFor(fBitmapCache[size_t(idx)], fCycle.View);
  }
  const QSize target = FittedSize(bitmap.size(), FitArea());
  if (target.isEmpty() || fitted.size() == target) return;
  DebugLog(QStringLiteral("refitting cached image \"%1\" to %2x%3").arg(filename).arg(target.width()).arg(target.height()));
  QImage fresh;
  fitted = ScaleForView(bitmap, target, fresh);
  if (Stopped()) return;
  KeepFitted(filename, bitmap, fitted);
}

void TMyImageLoader::LoadLarger() {
  const QString& filename = fCycle.Filename;
  DebugLog(QStringLiteral("Loading larger image \"%1\"").arg(filename));
  fIo->ResetParams();
  fIo->Options() = LargerPictureOptions();
  QImage picture;
  const bool ok = fIo->LoadFromFile(filename, picture) && !picture.isNull();
  if (Stopped()) return;
  TLoadResult result;
  result.View = fCycle.View;
  result.Filename = filename;
  result.Larger = true;
  result.Done = true;
  if (ok) {
    DebugLog(QStringLiteral("Larger image loaded (%1x%2)").arg(picture.width()).arg(picture.height()));
    result.Bitmap = std::move(picture);
    result.Params = fIo->Params();
    result.Status = stFullImage;
  } else {
    DebugLog(QStringLiteral("Larger image failed to load"));
    result.Status = stFailed;
    result.Error = fIo->LastError();
  }
  Deliver(result);
}

bool TMyImageLoader::Notify() {
  TLoadResult result;
  result.View = fCycle.View;
  result.Filename = fCycle.Filename;
  result.Preload = fCycle.Preload;
  if (fStatus >= stWinPreview && fStatus <= stFullImage) {
    result.Bitmap = fBitmap;
    // A preload's picture is not shown now; its fitted copy is made for the cache.
    if (!fCycle.Preload) result.Fitted = FittedCopy();
  }
  result.Params = fIo->Params();
  result.Status = fStatus;
  result.Done = fDone;
  result.Error = fLastError;
  result.Facts = fFacts;
  return Deliver(result);
}

bool TMyImageLoader::Deliver(const TLoadResult& result) {
  if (fCancel) return false;
  return TSyncGate::Run(fGate, fContext, [this, &result] {
    if (fCancel) return;
    // Looked up on the owner's thread, where views are removed: a view that went meanwhile
    // is handed nothing.
    std::function<void(const TLoadResult&)> onResult;
    {
      const std::lock_guard guard(fRequestLock);
      const auto it = fViews.find(result.View);
      if (it != fViews.end()) onResult = it->second.OnResult;
    }
    if (onResult) onResult(result);
  });
}
