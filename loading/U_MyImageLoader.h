#pragma once
// The image loader: one long-lived thread that turns a requested file into pictures for the
// view, cheapest source first (the thumbnail cache, a Fuji RAW's embedded JPEG, a decoder
// preview, the full decode), handing over each picture that is better than the last and
// stopping at the first that is good enough for the window. Decoded pictures go into a
// four-slot ring cache keyed by file name, which also serves preloading of the photos ahead
// in the browsing direction.
//
// The loader is a service: it is given requests (TLoadRequest) and answers with results
// (TLoadResult); it knows file names, never the collection or its items. It serves several
// views at once: each registers with AddView and gets a number that its requests and results
// carry, its own fit area and its own fitted copy of every picture, while the four slots of
// the cache are shared (one decode of a file serves every view). Each view has one waiting
// request (and one for the magnifier's larger picture); a request of one view never replaces
// or stops another view's, and of the requests waiting, those of the view that asked last
// are served first.
//
// Threads: the owner (user-interface thread) requests and queries; the loader thread runs
// the cycles. A view's result function runs on the owner's thread while the loader waits for
// it, never after the view was removed. The cache
// sits behind a lock; the pictures themselves are implicitly shared QImages that nobody
// writes into once handed over.

#include "Common/U_FixedCriticalSection.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_LoadTypes.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QThread>
#include <array>
#include <map>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TImageDecoder;
class TSyncGate;

class TMyImageLoader : public QThread {
  Q_OBJECT
public:
  static constexpr int CacheSlots = 4;

  // The thread starts at once and idles until the first request. Results are delivered on
  // context's thread.
  explicit TMyImageLoader(QObject* context);
  // Cancels and waits for the thread; it ends at its next check, a decode is aborted.
  ~TMyImageLoader() override;
  // Cancels the loader and ends it within the deadline: deleted once its thread ended, or,
  // when a read that cannot be aborted holds the thread longer (a stalled disk, a pipe),
  // left to end by itself. It then touches only its own members, which stay, and hands
  // nothing over; the process is ending anyway.
  static void Dispose(std::unique_ptr<TMyImageLoader> loader, QDeadlineTimer deadline);

  // Stops the thread: a decode in progress is aborted and nothing is handed over afterwards.
  void Cancel();
  // A view to serve from now on: its results go to onResult, on the context's thread. The
  // number returned names it in its requests.
  TLoadView AddView(std::function<void(const TLoadResult&)> onResult);
  // The view goes: its waiting requests are dropped, a cycle for it stops at its next check,
  // its fitted copies leave the cache and nothing is handed to it any more.
  void RemoveView(TLoadView view);
  // A next cycle serves this request; the same view's request of the same kind that is still
  // waiting is replaced. A photo to show stops the view's running cycle for another photo,
  // and any running preload of another photo: the user has moved on.
  void Request(const TLoadRequest& request);
  // The view's request for the magnifier's picture is dropped, and a cycle decoding it stops.
  void WithdrawLarger(TLoadView view);
  // A request of view to show filename waits, or a cycle showing it runs: asking again would
  // only show the same picture twice.
  bool Serving(TLoadView view, const QString& filename);
  // Takes a picture nobody else holds (the view let go of it) for the memory of a later
  // decode; false, leaving it with the caller, when one is waiting already. Any thread.
  bool Recycle(QImage& picture);
  // The view's area changed since its last request: the picture being decoded for it and
  // those after it are fitted to this one (device pixels).
  void SetFitArea(TLoadView view, QSize area);
  // Requests the first of the photos ahead (in browsing order) that is not cached (or has no
  // fitted copy for like's view and area), as a preload shaped like like.
  void Preload(const QStringList& nextFiles, const TLoadRequest& like);

  void ClearCache();
  int GetCacheIdx(const QString& filename) const;  // -1 when not cached
  bool isCached(const QString& filename) const { return GetCacheIdx(filename) >= 0; }
  bool GetCacheDimensions(const QString& filename, int& width, int& height) const;
  void RemoveFromCache(const QString& filename);
  // The cached picture of filename when it is final: a full picture, or with previewOnly a
  // preview of at least 1024 pixels, with view's fitted copy when there is one. None otherwise.
  std::optional<TLoadResult> CachedFinal(const QString& filename, bool previewOnly, TLoadView view) const;
  // The photo is cached with no fitted copy for view at area (its size has changed since).
  bool NeedsFitting(const QString& filename, TLoadView view, QSize area) const;

  bool Working() const { return fWorking.load(); }
  // A cycle runs or a request waits for the thread.
  bool Busy();
  // A cycle runs, or a request waits, to show view a photo (not a preload, not the
  // magnifier's picture).
  bool Showing(TLoadView view);

  // For tests and the log: what a cache slot holds, and the slot written last.
  QString CacheFilename(int slot) const;
  ELoadStatus CacheStatus(int slot) const;
  int CacheLastIdx() const;

protected:
  void run() override;

private:
  // A view's copy of a cached picture, fitted to its area.
  struct TFittedCopy {
    TLoadView View = 0;
    QImage Picture;
  };
  struct TCacheSlot {
    QImage Bitmap;
    // Bitmap fitted to each view's area, made when it was cached or shown there; two views
    // at most in practice, so a vector is the cheapest look-up.
    std::vector<TFittedCopy> Fitted;
    QString Filename;
    ELoadStatus Status = stNone;
    TImageParams Params;  // the decoder's parameters when the picture was cached
  };
  enum class TStep { Next, EndCycle, Leave };
  // What the loader keeps of a view: where its results go, its area and its waiting requests.
  struct TViewState {
    std::function<void(const TLoadResult&)> OnResult;
    QSize FitArea;
    std::optional<TLoadRequest> Waiting;  // a photo to show or a preload
    quint64 WaitingOrder = 0;             // when it was asked, for serving the latest first
    std::optional<TLoadRequest> Larger;   // the magnifier's picture
    quint64 LargerOrder = 0;
  };
  static QImage FittedFor(const TCacheSlot& slot, TLoadView view);
  static void SetFitted(TCacheSlot& slot, TLoadView view, const QImage& fitted);
  // Under fRequestLock: some request waits.
  bool AnyWaiting() const;
  // Under fRequestLock: takes the request to serve next (see the class comment).
  TLoadRequest TakeNextRequest();
  // The magnifier's picture: the whole file with the magnifier's options, one result.
  void LoadLarger();
  // Keeps the fitted copy made for the cycle's view of a cached picture beside it.
  void KeepFitted(const QString& filename, const QImage& bitmap, const QImage& fitted);

  bool WaitForRequest();
  bool LoadCycle();  // false: leave the thread
  TStep LoadPhoto();
  void ReadParamsAndSummary();
  TStep StageCached();
  TStep StageThumbnail();
  TStep StageFujiJpeg();
  TStep StagePreview();
  void StageFullImage();
  // The decoder options of the full decode and, for a RAW file, the source it takes; chosen
  // once a cycle. Embedded JPEGs count from half the short side of decoded, the picture an
  // earlier stage of the cycle decoded or (for stage 3 planning ahead) would decode.
  void PlanFullImage(QSize decoded);

  bool CheckLoadDimensions(int width, int height) const;
  bool AcceptLoadedBitmap(ELoadStatus status);
  void AdjustPreviewOrientation();
  // Hands the working picture over and waits; false when cancelled meanwhile.
  bool Notify();
  // The working picture fitted to the request's area (null without one), made once per
  // picture and area: paging to a cached photo is then one blit.
  const QImage& FittedCopy();
  void TakeDecodersFittedCopy();
  // The picture of the decode begun for this photo at the start, waited for; false when
  // there is none (the loader then decodes it itself).
  bool TakeStartupDecode();
  QSize FitArea();
  // A cached photo's fitted copy made again when the view's area has changed since.
  void RefreshFitted(const QString& filename);
  // The cycle was cancelled, or the user moved on to another photo meanwhile.
  bool Stopped() const { return fCancel || fSuperseded; }
  bool Deliver(const TLoadResult& result);
  int GetCacheIdxLocked(const QString& filename) const;
  void AddToCache(const QImage& bitmap);
  // A file whose decode failed is not tried again until it changes (its time or size).
  struct TFailure {
    qint64 Stamp = 0;
    qint64 Size = 0;
    QString Error;
  };
  std::optional<TFailure> KnownFailure(const QString& filename) const;
  void NoteFailure(const QString& filename);

  QObject* const fContext;
  std::unique_ptr<TImageDecoder> fIo;  // used only by the loader thread

  // The cycle's state, loader thread only.
  TLoadRequest fCycle;
  QImage fBitmap;  // the working picture
  QImage fFitted;  // its fitted copy when made
  qint64 fFittedKey = 0;
  ELoadStatus fStatus = stNone;
  bool fDone = false;
  int fOriginalWidth = 0;
  int fOriginalHeight = 0;
  QString fLastError;
  TPhotoFacts fFacts;
  QSize fUprightSize;  // the picture's size as the parameter read gave it, turned upright
  QImage fShown;       // the largest picture of this cycle handed over so far
  bool fFullPlanned = false;
  QSize fFullBasis;    // what the full decode's minimum for embedded JPEGs is half of
  TRawPick fFullPick;  // the source of a RAW file's full decode, once planned

  // Requests: the events of the design, as flags under one lock.
  std::mutex fRequestLock;
  std::condition_variable fRequestChanged;
  bool fDoneEvent = false;    // stop the thread
  bool fFinished = false;     // run() has returned
  std::map<TLoadView, TViewState> fViews;  // under fRequestLock
  TLoadView fLastView = 0;                 // the number given out last
  quint64 fRequestOrder = 0;               // counts the requests, under fRequestLock
  std::atomic<bool> fCancel{false};
  std::atomic<bool> fSuperseded{false};  // the running cycle's photo is no longer wanted
  QString fCycleFilename;                // the running cycle's photo, under fRequestLock
  TLoadView fCycleView = 0;              // its view, under fRequestLock
  bool fCyclePreload = false;            // and whether it is a preload, under fRequestLock
  bool fCycleLarger = false;             // or the magnifier's picture, under fRequestLock
  QImage fRecycled;                      // a picture for the next decode's memory, under fRequestLock
  std::atomic<bool> fWorking{false};
  TFixedCriticalSection fCrit;  // held for the length of each cycle

  // The cache, shared with the owner's thread.
  mutable std::mutex fCacheLock;
  std::array<TCacheSlot, CacheSlots> fBitmapCache;
  int fBitmapCacheLastIdx = -1;
  std::map<QString, TFailure> fFailures;

  std::shared_ptr<TSyncGate> fGate;
};
