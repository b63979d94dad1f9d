#pragma once
// What one picture view needs of the image loader: it shows the photo it is given, from the
// loader's cache at once when a final picture is there, else a fast preview and a load when
// the user pauses; it preloads the photos ahead once the picture is final, keeps the wait
// indicator, and fetches the magnifier's larger picture. Four timers drive it (load 10 ms,
// fast load 10 ms, wait indicator 500 ms, preload 250 ms).
//
// It knows a view, the loader (one of whose views it is) and the settings, never the
// collection: it is given a file and the files ahead in browsing order, and tells what it
// learned through its signals (a picture's facts, the load status, the wait indicator, the
// larger picture). TCollectionLoading ties it to the collection's current photo.
//
// Threads: everything here runs on the user-interface thread, the loader's results too
// (they come through its sync gate). The fast-preview and thumbnail-refresh workers are
// background tasks that share only TFastPreviewState with it and paint only from a step
// delivered on this thread.

#include "Common/U_BackgroundTask.h"
#include "loading/U_ImageParams.h"
#include "loading/U_LoadTypes.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class ILinkedView;
class QTimer;
class TMyImageLoader;
struct TAppSettings;
struct TFastPreviewState;

class TViewLoader : public QObject {
  Q_OBJECT
public:
  // How long going away may wait for the workers, at most.
  static constexpr int kShutdownMs = 1000;

  // A view of loader from now on; view receives every picture shown (not owned; may be
  // none), settings say whether the cache is used and whether previews are enough. The
  // loader outlives this object, or is ended only after CancelThreads (the view has left it
  // then).
  TViewLoader(TMyImageLoader& loader, ILinkedView* view, const TAppSettings& settings, QObject* parent = nullptr);
  ~TViewLoader() override;

  // Shows file (none: nothing to show): from the cache at once, else a fast preview and a
  // load when the user pauses. ahead are the photos to preload once it is shown, nearest
  // first.
  void Show(const QString& file, const QStringList& ahead);
  // Shows file with the loader asked again although it is shown (the file changed);
  // reloadThumb also has the thumbnail cache's entry made anew.
  void Reload(const QString& file, const QStringList& ahead, bool reloadThumb);
  // The photo to show changed without being shown (the collection was emptied).
  void Forget();
  // Puts the last picture shown into the view again (after the view was emptied), when it
  // is a picture of the photo to show; false (nothing shown) otherwise.
  bool RedisplayImage();
  // Has the thumbnail cache make the file's entry anew, in the background.
  void InvalidateThumbCache(const QString& filename);
  // The loader's cache (shared by every view) forgets the file, or everything.
  void RemoveFromCache(const QString& filename);
  void ClearCache();
  // The view's size has changed: pictures are fitted to its new size from now on, also
  // those being decoded.
  void ViewResized();

  // The magnifier's larger picture of the photo shown: decoded by the loader, answered by
  // LargerPicture. One at a time; a new one replaces the one asked before.
  void LoadLarger();
  // Nobody waits for the larger picture any more: its decode stops, nothing is answered.
  void AbandonLarger();

  // At shutdown: fast previews paint nothing from now on and stop waiting for this thread,
  // and the view leaves the loader, which hands it nothing more. The loader may go then.
  void CancelThreads();
  // Ends every worker within the deadline: those that a read which cannot be aborted still
  // holds then are let go (they touch nothing of this object).
  void ShutDown(QDeadlineTimer deadline);
  int FastLoadThreads() const;

  QString LastError() const { return fLastError; }  // the file error of the last result shown
  // The loader works on a picture of the photo to show.
  bool Loading() const;
  // The file of the last picture the loader showed.
  QString LoadedFilename() const;
  // The photo to show is the one whose picture was shown last.
  bool IsCurrentFileLoaded() const;
  QString File() const { return fFile; }
  ILinkedView* View() const { return fView; }
  TLoadView ViewId() const { return fViewId; }

signals:
  // What the loader learned about a photo, for every result (preloads too).
  void FactsLearned(const QString& filename, const TPhotoFacts& facts);
  // A picture of the photo to show, or its failure, was put into the view.
  void Loaded(bool done, ELoadStatus status);
  // The wait indicator: on while the photo to show has no picture yet.
  void WaitIndicator(bool active);
  // The larger picture asked for, or a null one when it failed or the photo was left.
  void LargerPicture(const QString& filename, const QImage& picture, const TImageParams& params);

private:
  TLoadRequest CurrentRequest() const;
  void Display(bool reload, bool reloadThumb);
  void RequestCurrent(bool reload);
  void SetCurrent(const QString& file, const QStringList& ahead);
  void SetLoadedFilename(const QString& filename);
  void LoadTimerEvent();
  void FastLoadTimerEvent();
  void WaitTimerEvent();
  void PreloadTimerEvent();
  void LoaderResult(const TLoadResult& result);
  void ImageLoadedEvent(const TLoadResult& result);
  void ImagePreloadedEvent();
  void ShowFastPreview(const QString& filename, const QImage& bitmap);
  // Puts a picture of filename into the view; a null one empties it.
  void Put(const QString& filename, const QImage& bitmap, const QImage& fitted);
  // Frees pictures nobody else holds on a thread of their own: giving back a camera
  // picture's hundred megabytes takes the system milliseconds that paging cannot spare.
  void Release(QImage bitmap, QImage fitted);

  TMyImageLoader* fLoader;  // none once the view has left it at shutdown
  ILinkedView* const fView;
  const TAppSettings& fSettings;
  TLoadView fViewId = 0;
  QString fFile;          // the photo to show
  QStringList fAhead;     // the photos to preload after it
  QString fLargerFile;    // the photo whose larger picture is awaited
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
  ELoadStatus fLastStatus = stNone;  // of the last picture or failure shown
  TBackgroundTasks fFastLoads{this, "FastLoad"};
  TBackgroundTasks fThumbRefreshes{this, "ThumbRefresh"};
  TBackgroundTasks fReleases{this, "Release"};
};
