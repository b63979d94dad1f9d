#pragma once
// The collection's side of loading: when the loader is asked, what its results change in
// the items and the view, the fast previews, the wait indicator and preloading, driven by
// four timers (load 50 ms, fast load 10 ms, wait indicator 500 ms, preload 250 ms).
//
// Threads: everything here runs on the user-interface thread, the loader's results too
// (they come through its sync gate). The fast-preview and thumbnail-refresh workers are
// background tasks that share only TFastPreviewState with it and paint only from a step
// delivered on this thread.

#include "Common/U_BackgroundTask.h"
#include "loading/U_LoadTypes.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <memory>

class ILinkedView;
class QTimer;
class TMyImageLoader;
class TVelkFileList;
struct TFastPreviewState;

class TLoadScheduler : public QObject {
  Q_OBJECT
public:
  // How long going away may wait for the workers, at most.
  static constexpr int kShutdownMs = 1000;

  explicit TLoadScheduler(TVelkFileList& files);
  ~TLoadScheduler() override;

  // Shows the current photo: from the cache at once, else a fast preview and a load when
  // the user pauses. reload asks the loader again although the photo is shown,
  // reloadThumb also has the thumbnail cache's entry made anew.
  void DisplayCurrent(bool reload, bool reloadThumb);
  // The current photo changed without being shown (the collection was emptied).
  void NoteCurrent();
  // Puts the last picture shown into the view again (after the view was emptied), when it
  // is a picture of the current photo; false (nothing shown) otherwise.
  bool RedisplayImage();
  void InvalidateThumbCache(const QString& filename);
  void RemoveFromCache(const QString& filename);
  void ClearCache();
  // At shutdown: fast previews paint nothing from now on and stop waiting for this thread.
  void CancelThreads();
  // Ends the loader and every worker within the deadline: those that a read which cannot be
  // aborted still holds then are let go (they touch nothing of this object).
  void ShutDown(QDeadlineTimer deadline);
  int FastLoadThreads() const;
  QString LastError() const { return fLastError; }
  bool Loading() const;
  QString LoadedFilename() const;
  bool IsCurrentFileLoaded() const;

  ILinkedView* LinkedView() const { return fLinkedView; }
  void SetLinkedView(ILinkedView* view) { fLinkedView = view; }
  void ViewResized();
  TMyImageLoader* ImageLoader() const { return fLoader.get(); }  // none once shut down

private:
  TLoadRequest CurrentRequest() const;
  void RequestCurrent(bool reload);
  void SetLoadedFilename(const QString& filename);
  void LoadTimerEvent();
  void FastLoadTimerEvent();
  void WaitTimerEvent();
  void PreloadTimerEvent();
  void LoaderResult(const TLoadResult& result);
  void ApplyFacts(const TLoadResult& result);
  void ImageLoadedEvent(const TLoadResult& result);
  void ImagePreloadedEvent();
  void ShowFastPreview(const QString& filename, const QImage& bitmap);
  // Puts a picture of filename into the view; a null one empties it.
  void Show(const QString& filename, const QImage& bitmap, const QImage& fitted);
  // Frees pictures nobody else holds on a thread of their own: giving back a camera
  // picture's hundred megabytes takes the system milliseconds that paging cannot spare.
  void Release(QImage bitmap, QImage fitted);

  TVelkFileList& fFiles;
  ILinkedView* fLinkedView = nullptr;
  std::shared_ptr<TFastPreviewState> fState;
  QTimer* fLoadTimer;
  QTimer* fFastLoadTimer;
  QTimer* fWaitTimer;
  QTimer* fPreloadTimer;
  QImage fShownBitmap;  // the last picture put into the view
  QImage fShownFitted;  // and its fitted copy, when the loader made one
  QString fShownFile;   // the photo it belongs to
  bool fViewStale = false;  // the view shows its picture dimmed, as not the current photo's
  QString fLastError;   // the file error of the last result of a photo to show
  TBackgroundTasks fFastLoads{this, "FastLoad"};
  TBackgroundTasks fThumbRefreshes{this, "ThumbRefresh"};
  TBackgroundTasks fReleases{this, "Release"};
  std::unique_ptr<TMyImageLoader> fLoader;  // last: goes first, before the tasks
};
