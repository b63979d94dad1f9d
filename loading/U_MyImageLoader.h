#pragma once
// The image loader: one long-lived thread that turns the collection's current photo into
// pictures for the view, cheapest source first (the thumbnail cache, a Fuji RAW's embedded
// JPEG, a decoder preview, the full decode), publishing each picture that is better than
// the last and stopping at the first that is good enough for the window. Decoded pictures
// go into a four-slot ring cache keyed by file name, which also serves preloading of the
// photos ahead in the browsing direction.
//
// Threads: the collection (user-interface thread) requests and queries; the loader thread
// runs the cycles. Notifications run on the user-interface thread while the loader waits.
// The cache and the published picture sit behind a lock; the pictures themselves are
// implicitly shared QImages that nobody writes into once published.

#include "Common/U_FixedCriticalSection.h"
#include "collection/U_VelkTypes.h"
#include "loading/U_ImageParams.h"

#include <QImage>
#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TImageDecoder;
class TSyncGate;
class TVelkFileItem;
class TVelkFileList;

// The identifier text of a status: "stNone" ... "stPreload"; empty for other values.
QString StatusName(ELoadStatus status);

class TMyImageLoader : public QThread {
  Q_OBJECT
public:
  static constexpr int CacheSlots = 4;

  // The thread starts at once and idles until the first request.
  explicit TMyImageLoader(TVelkFileList* fileList);
  // Cancels and waits for the thread; it ends at its next check, a decode is aborted.
  ~TMyImageLoader() override;

  // Stops the thread: a decode in progress is aborted and nothing is published afterwards.
  void Cancel();
  // Requests the collection's current photo unless it is loaded already (or reload).
  void Update(bool reload);
  // Requests the first of the four photos ahead in the browsing direction that is not cached.
  void Preload();

  void ClearCache();
  int GetCacheIdx(const QString& filename) const;  // -1 when not cached or the cache is off
  bool isCached(const QString& filename) const { return GetCacheIdx(filename) >= 0; }
  bool GetCacheDimensions(const QString& filename, int& width, int& height) const;
  void RemoveFromCache(const QString& filename);
  // Publishes the cached picture of filename as the loaded one, on the user-interface
  // thread and without the loader thread, when it is final: a full picture, or with
  // onlyPreview a preview of at least 1024 pixels. False (nothing changed) otherwise.
  bool PublishCached(const QString& filename, bool onlyPreview, ELoadStatus& status);

  // The last published picture and its parameters (copies; the picture implicitly shared).
  QImage LoadedBitmap() const;
  TImageParams LoadedParams() const;
  QString LastError() const;

  int LoadWidth() const { return fLoadWidth.load(); }
  void SetLoadWidth(int v) { fLoadWidth = v; }
  int LoadHeight() const { return fLoadHeight.load(); }
  void SetLoadHeight(int v) { fLoadHeight = v; }
  bool Working() const { return fWorking.load(); }
  // A cycle runs or a request waits for the thread.
  bool Busy();
  bool Preloading() const { return fPreloading.load(); }
  void SetPreloading(bool v) { fPreloading = v; }
  TVelkFileList* FileList() const { return fFileList; }

  // Fired on the user-interface thread: after each publication that concerns the current
  // photo and after a failure; after each publication of a preload and at its end.
  TBitmapLoadEvent OnLoaded;
  std::function<void(TMyImageLoader* sender)> OnPreloaded;

  // For tests and the log: what a cache slot holds, and the slot written last.
  QString CacheFilename(int slot) const;
  ELoadStatus CacheStatus(int slot) const;
  int CacheLastIdx() const;

protected:
  void run() override;

private:
  struct TCacheSlot {
    QImage Bitmap;
    QString Filename;
    ELoadStatus Status = stNone;
    TImageParams Params;  // the decoder's parameters when the picture was cached
  };
  enum class TStep { Next, EndCycle, Leave };

  bool WaitForRequest();
  bool LoadCycle();  // false: leave the thread
  TStep LoadPhoto(const std::shared_ptr<TVelkFileItem>& item, bool preloading);
  void ReadParamsAndSummary(TVelkFileItem& item, const QString& filename);
  TStep StageThumbnail(const QString& filename, bool preloading);
  TStep StageFujiJpeg(const QString& filename, bool preloading);
  TStep StagePreview(const QString& filename, bool preloading);
  void StageFullImage(TVelkFileItem& item, const QString& filename, bool preloading);

  bool CheckLoadDimensions(int width, int height) const;
  bool AcceptLoadedBitmap(ELoadStatus status, const QString& filename, bool preloading);
  void AdjustPreviewOrientation();
  void SetLoadedBitmap(const QString& filename);
  void SetCollectionLoadedFilename(const QString& filename);
  // Publishes to the user-interface thread and waits; false when cancelled meanwhile.
  bool Notify(bool preloading, const QString& filename);
  void SyncLoaded(const QString& filename);
  void SyncPreloaded();
  int GetCacheIdxLocked(const QString& filename) const;
  void AddToCache(const QString& filename, const QImage& bitmap);

  TVelkFileList* const fFileList;
  std::unique_ptr<TImageDecoder> fIo;  // used only by the loader thread
  QImage fBitmap;                      // the working picture, loader thread only
  ELoadStatus fStatus = stNone;        // loader thread, and SyncLoaded while it waits
  bool fDone = false;
  int fOriginalWidth = 0;
  int fOriginalHeight = 0;

  // Requests: the events of the design, as flags under one lock.
  std::mutex fRequestLock;
  std::condition_variable fRequestChanged;
  bool fUnlockEvent = false;  // a request is waiting (auto-reset)
  bool fDoneEvent = false;    // stop the thread
  bool fFinished = false;     // run() has returned
  std::shared_ptr<TVelkFileItem> fRequestedItem;
  std::atomic<bool> fPreloading{false};
  std::atomic<bool> fCancel{false};
  std::atomic<bool> fWorking{false};
  std::atomic<int> fLoadWidth{0};
  std::atomic<int> fLoadHeight{0};
  TFixedCriticalSection fCrit;  // held for the length of each cycle

  // The published picture and the cache, shared with the user-interface thread.
  mutable std::mutex fCacheLock;
  QImage fLoadedBitmap;
  QString fLoadedFilename;
  TImageParams fLoadedParams;
  QString fLastError;
  std::array<TCacheSlot, CacheSlots> fBitmapCache;
  int fBitmapCacheLastIdx = -1;

  std::shared_ptr<TSyncGate> fGate;
};
