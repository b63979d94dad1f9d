#include "loading/U_MyImageLoader.h"

#include "Common/U_SyncGate.h"
#include "Common/U_VelkCommon.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_BitmapOps.h"
#include "loading/U_Cr3Exif.h"
#include "loading/U_ExifSummary.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_RawPreview.h"
#include "loading/U_ThumbnailSource.h"
#include "platform/U_ThumbnailCache.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

QString BoolText(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }

qint64 Ms(const QElapsedTimer& t) { return t.elapsed(); }

// The toolkit's colour-management switch is on for each cycle and restored afterwards.
class TColorManagementScope {
public:
  TColorManagementScope() : fOld(ColorManagement()) { SetColorManagement(true); }
  ~TColorManagementScope() { SetColorManagement(fOld); }

private:
  bool fOld;
};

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

TMyImageLoader::TMyImageLoader(TVelkFileList* fileList)
    : fFileList(fileList), fIo(std::make_unique<TImageDecoder>()), fGate(std::make_shared<TSyncGate>()) {
  fIo->Options().AutoAdjustOrientation = true;
  fIo->Options().RAW_UseCameraWB = true;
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

void TMyImageLoader::Cancel() {
  fCancel = true;
  fIo->Abort();
  // A notification waiting for the user-interface thread gives up: the owner may be
  // waiting for this thread right now.
  fGate->Close();
  const std::lock_guard guard(fRequestLock);
  fDoneEvent = true;
  fRequestChanged.notify_all();
}

void TMyImageLoader::Update(bool reload) {
  if (!fFileList) return;
  if (reload || !fFileList->IsCurrentFileLoaded()) {
    TVelkFileItem* current = fFileList->CurrentFile();
    const std::lock_guard guard(fRequestLock);
    fPreloading = false;
    fRequestedItem = current ? fFileList->SharedItem(current->Index()) : nullptr;
    fUnlockEvent = true;
    fRequestChanged.notify_all();
  } else {
    fPreloading = false;
  }
}

bool TMyImageLoader::Busy() {
  const std::lock_guard guard(fRequestLock);
  return fUnlockEvent || fWorking;
}

void TMyImageLoader::Preload() {
  DebugLog(QStringLiteral("Preload()  [cache next files]"));
  if (!fFileList) return;
  fPreloading = true;
  for (int offset = 1; offset <= 4; ++offset) {
    TVelkFileItem* item = fFileList->AssumedNextFile(offset);
    if (!item) continue;
    DebugLog(QStringLiteral("Next file %1 = %2").arg(offset).arg(item->FileTitle()));
    if (!isCached(item->Filename())) {
      const std::lock_guard guard(fRequestLock);
      fRequestedItem = fFileList->SharedItem(item->Index());
      fUnlockEvent = true;
      fRequestChanged.notify_all();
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
  if (!fFileList || !fFileList->UseLoadCache()) return -1;
  for (int i = 0; i < CacheSlots; ++i)
    if (fBitmapCache[size_t(i)].Filename == filename && !filename.isEmpty()) return i;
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

void TMyImageLoader::AddToCache(const QString& filename, const QImage& bitmap) {
  if (bitmap.isNull() || !fFileList || !fFileList->UseLoadCache()) return;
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
  // The slot shares the picture; nothing writes into a picture once it is published.
  fBitmapCache[size_t(fBitmapCacheLastIdx)] = {bitmap, filename, fStatus, fIo->Params()};
  DebugLog(QStringLiteral("image cached to #%1 \"%2\" (%3x%4)")
               .arg(fBitmapCacheLastIdx)
               .arg(filename)
               .arg(bitmap.width())
               .arg(bitmap.height()));
}

bool TMyImageLoader::PublishCached(const QString& filename, bool onlyPreview, ELoadStatus& status) {
  const std::lock_guard guard(fCacheLock);
  const int idx = GetCacheIdxLocked(filename);
  if (idx < 0) return false;
  const TCacheSlot& slot = fBitmapCache[size_t(idx)];
  const bool final = slot.Status == stFullImage ||
                     (onlyPreview && (slot.Bitmap.width() >= 1024 || slot.Bitmap.height() >= 1024));
  if (!final) return false;
  fLoadedBitmap = slot.Bitmap;
  fLoadedFilename = slot.Filename;
  fLoadedParams = slot.Params;
  status = slot.Status;
  DebugLog(QStringLiteral("showing cached image #%1 \"%2\" (%3x%4)")
               .arg(idx)
               .arg(slot.Filename)
               .arg(slot.Bitmap.width())
               .arg(slot.Bitmap.height()));
  return true;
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

QImage TMyImageLoader::LoadedBitmap() const {
  const std::lock_guard guard(fCacheLock);
  return fLoadedBitmap;
}

TImageParams TMyImageLoader::LoadedParams() const {
  const std::lock_guard guard(fCacheLock);
  return fLoadedParams;
}

QString TMyImageLoader::LastError() const {
  const std::lock_guard guard(fCacheLock);
  return fLastError;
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
  fRequestChanged.wait(lock, [this] { return fUnlockEvent || fDoneEvent; });
  if (fDoneEvent) return false;
  fUnlockEvent = false;  // auto-reset: any number of requests leave one wake-up
  fWorking = true;       // in the same step, so that Busy never misses the cycle to come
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
  if (!fFileList) {
    DebugLog(QStringLiteral("FFileList not assigned"));
    return true;
  }
  const TColorManagementScope colorManagement;
  fStatus = stNone;
  {
    const std::lock_guard guard(fCacheLock);
    fLastError.clear();
  }
  // The request is taken once: the whole cycle serves one kind, current photo or preload,
  // even when a new request changes the kind meanwhile.
  std::shared_ptr<TVelkFileItem> item;
  bool preloading;
  {
    const std::lock_guard guard(fRequestLock);
    item = fRequestedItem;
    preloading = fPreloading;
  }
  if (preloading && item && GetCacheIdx(item->Filename()) >= 0) item.reset();
  if (!item) return true;
  return LoadPhoto(item, preloading) != TStep::Leave;
}

TMyImageLoader::TStep TMyImageLoader::LoadPhoto(const std::shared_ptr<TVelkFileItem>& item, bool preloading) {
  const QString filename = item->Filename();
  if (IsRawExtension(item->FileExt())) {
    // The side JPEG is looked for as the opener pairs them: either case of the extension.
    item->SetHasSideJpeg(QFileInfo::exists(ChangeFileExt(filename, QStringLiteral(".jpg"))) ||
                         QFileInfo::exists(ChangeFileExt(filename, QStringLiteral(".JPG"))));
  }
  ReadParamsAndSummary(*item, filename);
  fBitmap = QImage();

  if (GetCacheIdx(filename) >= 0) {
    if (preloading) {
      Notify(true, filename);
      return TStep::EndCycle;
    }
    {
      // The cached picture is shown with the parameters just read for it.
      const std::lock_guard guard(fCacheLock);
      fLoadedParams = fIo->Params();
    }
    SetCollectionLoadedFilename(filename);
    fDone = false;
    if (fCancel) return TStep::Leave;
    Notify(false, filename);
    if (fDone) return TStep::EndCycle;
  } else {
    for (auto stage : {&TMyImageLoader::StageThumbnail, &TMyImageLoader::StageFujiJpeg, &TMyImageLoader::StagePreview}) {
      const TStep step = (this->*stage)(filename, preloading);
      if (step != TStep::Next) return step;
    }
  }
  StageFullImage(*item, filename, preloading);
  if (fCancel) return TStep::Leave;
  if (!preloading) fDone = true;
  Notify(preloading, filename);
  return TStep::EndCycle;
}

void TMyImageLoader::ReadParamsAndSummary(TVelkFileItem& item, const QString& filename) {
  fIo->ResetParams();
  const bool isCR3 = item.FileExt().toLower() == QLatin1String(".cr3");
  fIo->Options().ReadMetadata = !isCR3;
  bool ok = fIo->ReadParams(filename);
  TImageParams p;
  if (ok) {
    fOriginalWidth = fIo->Params().OriginalWidth;
    fOriginalHeight = fIo->Params().OriginalHeight;
    item.SetRecordingDate(fIo->Params().EXIF_DateTime());
    p = fIo->Params();
    if (isCR3) ok = ReadCr3Exif(filename, p);
  }
  if (!ok) {
    fOriginalWidth = 0;
    fOriginalHeight = 0;
    return;  // the summary lines keep their old values
  }
  const TExifSummary summary = BuildExifSummary(p);
  item.SetExifInfo(1, summary.ExifInfo1);
  item.SetExifInfo(2, summary.ExifInfo2);
  item.SetExifInfo(3, summary.ExifInfo3);
  item.SetExifInfo(4, summary.ExifInfo4);
}

TMyImageLoader::TStep TMyImageLoader::StageThumbnail(const QString& filename, bool preloading) {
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
  SetLoadedBitmap(filename);
  const bool done = CheckLoadDimensions(fBitmap.width(), fBitmap.height());
  if (!preloading) {
    SetCollectionLoadedFilename(filename);
    fDone = done;
    if (fCancel) return TStep::Leave;
  }
  Notify(preloading, filename);
  AddToCache(filename, fBitmap);
  return done ? TStep::EndCycle : TStep::Next;
}

TMyImageLoader::TStep TMyImageLoader::StageFujiJpeg(const QString& filename, bool preloading) {
  if (!SameTextAscii(ExtractFileExt(filename), u".raf")) return TStep::Next;
  DebugLog(QStringLiteral("Trying Fuji extraction"));
  QElapsedTimer timer;
  timer.start();
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) return TStep::Next;
  quint32 offset = 0, length = 0;
  if (!FindRafJpeg(&file, offset, length) || !file.seek(offset)) return TStep::Next;
  const QSize hint = fFileList->OnlyUsePreviewImage() ? QSize(2048, 2048) : QSize();
  if (!fIo->LoadFromStreamJpeg(file, fBitmap, hint)) fBitmap = QImage();
  fIo->Params().FileType = ioRAW;
  if (fCancel) return TStep::Leave;
  DebugLog(QStringLiteral("Loaded %1x%2 for %3 (%4 ms)")
               .arg(fBitmap.width())
               .arg(fBitmap.height())
               .arg(filename)
               .arg(Ms(timer)));
  return AcceptLoadedBitmap(stEmbeddedJpeg, filename, preloading) ? TStep::EndCycle : TStep::Next;
}

TMyImageLoader::TStep TMyImageLoader::StagePreview(const QString& filename, bool preloading) {
  if (fStatus == stEmbeddedJpeg) return TStep::Next;  // a Fuji JPEG was shown and found too small
  DebugLog(QStringLiteral("Trying ImEnIO preview"));
  TDecoderOptions& o = fIo->Options();
  o.RAW_HalfSize = fFileList->OnlyUsePreviewImage();
  o.RAW_GetEmbeddedJpeg = true;
  o.RAW_EmbeddedJpegLoading = TRawEmbeddedJpegLoading::Scaled;
  o.RAW_EmbeddedJpegMinWidth = o.RAW_EmbeddedJpegMinHeight = 1024;
  QElapsedTimer timer;
  timer.start();
  if (fCancel) return TStep::Leave;
  const bool ok = fIo->LoadFromFile(filename, fBitmap);
  if (!ok && fIo->LastErrorKind() == TDecodeError::FileOpen) {
    const std::lock_guard guard(fCacheLock);
    fLastError = fIo->LastError();
  }
  const bool embedded = o.RAW_GetEmbeddedJpeg;
  const bool full = ok && embedded && fBitmap.width() >= 0.9 * fIo->Params().OriginalWidth;
  if (fCancel) return TStep::Leave;
  if (ok)
    DebugLog(QStringLiteral("Loaded %1 at %2x%3 for %4 (%5 ms)")
                 .arg(embedded ? QStringLiteral("embedded JPEG") : QStringLiteral("image"))
                 .arg(fBitmap.width())
                 .arg(fBitmap.height())
                 .arg(filename)
                 .arg(Ms(timer)));
  else
    DebugLog(QStringLiteral("Loading of ImEnIO preview failed"));
  if (full && (AcceptLoadedBitmap(stFullImage, filename, preloading) ||
               AcceptLoadedBitmap(stImEnPreview, filename, preloading)))
    return TStep::EndCycle;
  return fCancel ? TStep::Leave : TStep::Next;
}

void TMyImageLoader::StageFullImage(TVelkFileItem& item, const QString& filename, bool preloading) {
  DebugLog(QStringLiteral("Loading full image \"%1\"").arg(filename));
  QElapsedTimer timer;
  timer.start();
  item.SetCannotLoad(false);
  DebugLog(QStringLiteral("Trying ImEnIO"));
  TDecoderOptions& o = fIo->Options();
  o.RAW_GetEmbeddedJpeg = true;
  o.RAW_EmbeddedJpegLoading = TRawEmbeddedJpegLoading::Scaled;
  const int m = std::min(fIo->Params().Width, fIo->Params().Height);
  o.RAW_EmbeddedJpegMinWidth = o.RAW_EmbeddedJpegMinHeight = m / 2;
  if (fCancel) return;
  const bool ok = fIo->LoadFromFile(filename, fBitmap);
  if (fCancel) return;
  if (ok && fIo->Params().Width > 0 && fIo->Params().Height > 0) {
    DebugLog(QStringLiteral("Loaded %1x%2 for %3 (%4 ms)")
                 .arg(fBitmap.width())
                 .arg(fBitmap.height())
                 .arg(filename)
                 .arg(Ms(timer)));
    fStatus = stFullImage;
    SetLoadedBitmap(filename);
    if (!fIo->Aborted()) {
      if (!preloading) SetCollectionLoadedFilename(filename);
      AddToCache(filename, fBitmap);
    }
    return;
  }
  DebugLog(QStringLiteral("Loading of full image failed"));
  if (fIo->LastErrorKind() == TDecodeError::FileOpen || fIo->LastErrorKind() == TDecodeError::Format) {
    // A file that cannot be opened or decoded is a failure the window shows; left as "not
    // loaded", the wait indicator would run for ever. The error text is kept for files
    // that cannot be opened; for the others the window offers its format help.
    item.SetCannotLoad(true);
    fStatus = stFailed;
    if (fIo->LastErrorKind() == TDecodeError::FileOpen) {
      const std::lock_guard guard(fCacheLock);
      fLastError = fIo->LastError();
    }
  }
}

// --- acceptance and publication

bool TMyImageLoader::CheckLoadDimensions(int width, int height) const {
  const bool onlyPreview = fFileList->OnlyUsePreviewImage();
  bool result;
  if (onlyPreview) {
    result = width >= 1024 || height >= 1024;
  } else {
    const int ow = fOriginalWidth, oh = fOriginalHeight;
    result = (width >= ow - 100 && height >= oh - 100) || (width >= oh - 100 && height >= ow - 100) ||
             fStatus == stFullImage;
  }
  DebugLog(QStringLiteral("CheckLoadDimensions - View: %1x%2, Loaded: %3x%4, Status: %5, OnlyPreview=%6, Result=%7")
               .arg(LoadWidth())
               .arg(LoadHeight())
               .arg(width)
               .arg(height)
               .arg(StatusName(fStatus), BoolText(onlyPreview), BoolText(result)));
  return result;
}

bool TMyImageLoader::AcceptLoadedBitmap(ELoadStatus status, const QString& filename, bool preloading) {
  if (fBitmap.isNull() || fBitmap.width() <= 0 || fBitmap.height() <= 0) return false;
  AdjustPreviewOrientation();
  fStatus = status;
  SetLoadedBitmap(filename);
  const bool done = CheckLoadDimensions(fBitmap.width(), fBitmap.height());
  if (!fIo->Aborted()) {
    if (!preloading) {
      SetCollectionLoadedFilename(filename);
      fDone = done;
    }
    if (fCancel) return done;
    Notify(preloading, filename);
  }
  if (!fIo->Aborted()) AddToCache(filename, fBitmap);
  return done;
}

void TMyImageLoader::AdjustPreviewOrientation() {
  const int orientation = fIo->Params().EXIF_Orientation();
  if (fIo->Params().FileType == ioRAW && orientation > 5 && fBitmap.height() < fBitmap.width()) {
    DebugLog(QStringLiteral("adjusting preview orientation"));
    ApplyExifOrientation(fBitmap, orientation);
  }
}

void TMyImageLoader::SetLoadedBitmap(const QString& filename) {
  const std::lock_guard guard(fCacheLock);
  fLoadedBitmap = fBitmap;
  fLoadedFilename = filename;
  fLoadedParams = fIo->Params();
}

void TMyImageLoader::SetCollectionLoadedFilename(const QString& filename) {
  fFileList->SetLoadedFilename(filename);
}

bool TMyImageLoader::Notify(bool preloading, const QString& filename) {
  if (fCancel) return false;
  return TSyncGate::Run(fGate, fFileList, [this, preloading, filename] {
    if (preloading)
      SyncPreloaded();
    else
      SyncLoaded(filename);
  });
}

void TMyImageLoader::SyncLoaded(const QString& /*filename*/) {
  if (fCancel || !fFileList) return;
  const TVelkFileItem* current = fFileList->CurrentFile();
  if (!current) return;
  bool substituted = false;
  int width = 0, height = 0;
  {
    // A better picture of the current photo in the cache wins over the one just decoded.
    const std::lock_guard guard(fCacheLock);
    const int idx = GetCacheIdxLocked(current->Filename());
    if (idx >= 0 && fBitmapCache[size_t(idx)].Status > fStatus) {
      const TCacheSlot& slot = fBitmapCache[size_t(idx)];
      fLoadedBitmap = slot.Bitmap;
      fLoadedFilename = slot.Filename;
      fStatus = slot.Status;
      width = slot.Bitmap.width();
      height = slot.Bitmap.height();
      substituted = true;
      DebugLog(QStringLiteral("returning cached image #%1 \"%2\" (%3x%4)")
                   .arg(idx)
                   .arg(slot.Filename)
                   .arg(width)
                   .arg(height));
    }
  }
  if (substituted) fDone = CheckLoadDimensions(width, height);
  if ((fFileList->IsCurrentFileLoaded() || fStatus == stFailed) && OnLoaded) OnLoaded(fDone, fStatus);
}

void TMyImageLoader::SyncPreloaded() {
  if (!fCancel && OnPreloaded) OnPreloaded(this);
}
