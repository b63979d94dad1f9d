#pragma once
// The photo collection of the open folder or catalog, and its items. The list owns the
// items, keeps them in the chosen sort order, keeps the display list of a rating filter,
// tracks the current photo and the browsing direction, and raises the notifications that
// the main window reacts to. It is the hub that owns the loader, the folder watcher, the
// rating-service state and the upload objects.

#include "collection/U_VelkTypes.h"
#include "online/U_OAuth.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

class ILinkedView;
class IUserInterface;
class QTimer;
class TFolderWatcher;
class TMyImageLoader;
class TVelkFileList;
struct TImageParams;
struct TLoadShared;

class TVelkFileItem {
public:
  TVelkFileList* Owner() const { return fOwner; }

  QString Filename() const { return FFilename; }
  void SetFilename(const QString& v) { FFilename = v; }
  QString FileTitle() const;  // the name after the last path delimiter
  QString FileExt() const;    // with its dot, in its stored case; empty when none

  // Personal star rating: -1 rejected, 0 unrated, 1 to 5 stars.
  int32_t LocalRating() const { return FLocalRating.load(std::memory_order_relaxed); }
  // Stores a different value and notifies the owner; an equal value does nothing.
  void SetLocalRating(int32_t value);

  // Community counters from the rating service.
  int32_t VotesMe() const { return FVotesMe; }
  int32_t VotesAll() const { return FVotesAll; }
  int32_t RatingMe() const { return FRatingMe; }
  int32_t RatingAll() const { return FRatingAll; }
  void SetCounters(int32_t votesMe, int32_t ratingMe, int32_t votesAll, int32_t ratingAll);

  // RatingMe when this user has voted on the picture, else LocalRating.
  int32_t EffectiveRating() const { return FVotesMe > 0 ? FRatingMe : LocalRating(); }
  int32_t HeartValue() const;
  QString ImgId() const;  // computer identifier + "|" + Filename

  bool CannotLoad() const { return FCannotLoad.load(std::memory_order_relaxed); }
  void SetCannotLoad(bool v) { FCannotLoad.store(v, std::memory_order_relaxed); }
  bool AlreadyUploaded() const { return FAlreadyUploaded; }
  void SetAlreadyUploaded(bool v) { FAlreadyUploaded = v; }
  bool Upload() const { return FUpload; }
  void SetUpload(bool v) { FUpload = v; }
  QString WebStorage() const;  // empty unless the service is Dropbox
  void SetWebStorage(const QString& v) { fWebStorage = v; }
  bool HasSidecar() const { return fHasSidecar.load(std::memory_order_relaxed); }
  void SetHasSidecar(bool v) { fHasSidecar.store(v, std::memory_order_relaxed); }
  bool HasSideJpeg() const { return fHasSideJpeg.load(std::memory_order_relaxed); }
  void SetHasSideJpeg(bool v) { fHasSideJpeg.store(v, std::memory_order_relaxed); }
  bool IsVisible() const { return fIsVisible; }
  void SetIsVisible(bool v) { fIsVisible = v; }

  // EXIF summary lines, written by the loader thread. A lock makes them safe to read at
  // any time, also while the loader fills the lines of a photo it preloads.
  QString ExifInfo1() const { return ExifInfo(1); }
  QString ExifInfo2() const { return ExifInfo(2); }
  QString ExifInfo3() const { return ExifInfo(3); }
  QString ExifInfo4() const { return ExifInfo(4); }
  QString ExifInfo(int line) const;
  void SetExifInfo(int line, const QString& v);

  // The EXIF date-time of IFD0 as days since 1899-12-30; 0 = not read yet.
  double RecordingDate() const { return FRecordingDate.load(std::memory_order_relaxed); }
  void SetRecordingDate(double v) { FRecordingDate.store(v, std::memory_order_relaxed); }
  // The last-write time (nanoseconds) of the file whose change last reloaded the rating.
  int64_t RatingAge() const { return FRatingAge; }
  void SetRatingAge(int64_t v) { FRatingAge = v; }

  QString FilenameForUpload() const;   // ".jpg" appended unless it is a JPEG already
  QString FileTitleForUpload() const;
  // Position in the display order; -1 when a filter hides the item.
  int32_t DisplayIndex() const;
  int32_t Index() const { return fIndex; }  // position in the collection

  // Makes this item the owner's current item and shows it, without a notification.
  void Select();

  // Rating commands: change the rating and write it into the picture's files. False (with
  // the rating as it was) when the files could not be written; the user has been told.
  bool RateUp();
  bool RateDown();
  bool OverrideRating(int32_t value);
  // Reads the rating from the picture's files: its embedded XMP or EXIF (from io when the
  // caller has read the metadata already), its sidecar and, for a RAW file, its side JPEG.
  // reload lets the files' values replace the one in memory. Safe on a worker thread.
  void LoadFileRating(const TImageParams* io, bool reload);

private:
  friend class TVelkFileList;
  bool SaveRating();
  // Saves the rating set by a command; when that fails, the rating goes back to old.
  bool CommitRating(int32_t old);
  void ReadEmbeddedRating(const TImageParams& io, bool reload);
  TVelkFileItem(TVelkFileList* owner, int32_t index) : fOwner(owner), fIndex(index) {}

  TVelkFileList* fOwner;
  int32_t fIndex;
  QString FFilename;
  // Scalars that worker threads (loader, precacher) store are atomics: single stores
  // that the user-interface thread may read at any time.
  std::atomic<int32_t> FLocalRating{0};
  int32_t FVotesMe = 0;
  int32_t FVotesAll = 0;
  int32_t FRatingMe = 0;
  int32_t FRatingAll = 0;
  std::atomic<bool> FCannotLoad{false};
  bool FAlreadyUploaded = false;
  bool FUpload = false;
  QString fWebStorage;
  std::atomic<bool> fHasSidecar{false};
  std::atomic<bool> fHasSideJpeg{false};
  bool fIsVisible = false;
  QString FExifInfo[4];
  std::atomic<double> FRecordingDate{0};
  int64_t FRatingAge = 0;
};

class TVelkFileList : public QObject {
  Q_OBJECT
public:
  // ownerWindow answers every dialog that the list or its workers need.
  explicit TVelkFileList(IUserInterface* ownerWindow, QObject* parent = nullptr);
  ~TVelkFileList() override;

  IUserInterface* OwnerWindow() const { return fWindow; }

  // --- the collection
  TVelkFileItem* Add();
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TVelkFileItem* GetItem(int32_t index) const;
  // The item at index for a worker that may outlive the collection's current content.
  std::shared_ptr<TVelkFileItem> SharedItem(int32_t index) const;
  TVelkFileItem* GetFilteredItem(int32_t index) const;
  void Init(const QString& path);
  void Sort();
  QString Path() const { return FPath; }

  // --- display order and navigation
  int32_t DisplayCount() const;
  TVelkFileItem* CurrentFile() const;
  int32_t CurrentIndex() const { return fCurrentIndex; }
  int32_t Direction() const { return fDirection; }
  bool FirstFile();
  bool LastFile();
  bool NextFile();
  bool PrevFile();
  bool SelectIndex(int32_t idx);
  TVelkFileItem* AssumedNextFile(int32_t offset) const;

  TVelkSortBy SortBy() const { return FSortBy; }
  void SetSortBy(TVelkSortBy v) { FSortBy = v; }
  TVelkSortOrder SortOrder() const { return FSortOrder; }
  void SetSortOrder(TVelkSortOrder v) { FSortOrder = v; }

  // --- filter
  bool FilterActive() const { return fFilterActive; }
  TFilterVals FilterValues() const { return fFilterVals; }
  void ApplyFilter(const TFilterVals& filter);
  void ResetFilter();

  // --- look-ups and counts
  TVelkFileItem* FindByFilename(const QString& filename, bool sidecar) const;
  TVelkFileItem* FindByImgId(const QString& imgId) const;
  void CountRatings(TStarCounts& stars) const;
  int32_t UploadCount() const;

  // --- the folder watcher: a picture or sidecar changed by another program is reloaded
  TFolderWatcher* FolderWatch() const { return fFolderWatch; }
  void FolderWatchNotify(const QString& fileName);

  // --- notifications
  TNotifyEvent OnFileChanged;
  TBitmapLoadEvent OnLoaded;
  TWaitIndicatorEvent OnWaitIndicator;
  TNotifyEvent OnUploadBegin;
  TNotifyEvent OnUploadEnd;
  void DoFileChanged();
  void DoLoaded(bool done, ELoadStatus status);
  ELoadStatus LastStatus() const { return fLastStatus; }

  // --- loading: shows the current photo (from the cache, a preview or a new load).
  // Called by every navigation; reload asks the loader again although the photo is shown,
  // reloadThumb also has the thumbnail cache's entry made anew.
  void DisplayCurrent(bool reload = false, bool reloadThumb = false);
  void ReloadFile(bool reloadThumb) { DisplayCurrent(true, reloadThumb); }
  // Puts the loader's last picture into the view again (after the view was emptied).
  void RedisplayImage();
  // Has the thumbnail cache make the file's entry anew, on a thread of its own.
  void InvalidateThumbCache(const QString& filename);
  void RemoveFromCache(const QString& filename);
  // At shutdown: fast-preview workers show nothing from now on and stop waiting for this
  // thread. The owner then waits while FastLoadThreads is above 0 (at most 10 x 500 ms).
  void CancelThreads();
  int FastLoadThreads() const;
  QString GetLastError() const;  // the loader's last file error
  // The view that receives every picture shown; not owned.
  ILinkedView* LinkedView() const { return fLinkedView; }
  void SetLinkedView(ILinkedView* view) { fLinkedView = view; }
  TMyImageLoader* ImageLoader() const { return fPImageLoader.get(); }
  // A load for the current photo is running.
  bool Loading() const;
  bool OnlyUsePreviewImage() const { return fOnlyUsePreviewImage.load(std::memory_order_relaxed); }
  void SetOnlyUsePreviewImage(bool v);
  // The file of the last picture the loader published for display (any thread).
  QString LoadedFilename() const;
  void SetLoadedFilename(const QString& filename);
  bool IsCurrentFileLoaded() const;
  bool UseLoadCache() const { return fUseLoadCache.load(std::memory_order_relaxed); }
  void SetUseLoadCache(bool v) { fUseLoadCache = v; }

  // --- rating service
  QString UserId() const { return fUserId; }
  void SetUserId(const QString& v) { fUserId = v; }
  QString ComputerId() const { return fComputerId; }
  void SetComputerId(const QString& v) { fComputerId = v; }  // for tests and tools
  QString GroupName() const { return fGroupId; }
  QString AlbumName() const { return fAlbumName; }
  void SetAlbumName(const QString& v) { fAlbumName = v; }
  QString Version() const { return fVersion; }
  bool Offline() const { return fOffline; }
  void SetOffline(bool v) { fOffline = v; }
  bool InstantRating() const { return fInstantRating; }
  void SetInstantRating(bool v) { fInstantRating = v; }
  bool WriteRating() const { return fWriteRating; }
  void SetWriteRating(bool v) { fWriteRating = v; }
  QString GenerateGroupId(const QString& path) const;
  bool UserIdValid(const QString& user = {}) const;
  void LoadStats(const QString& path);
  // The rating service's base address, such as "http://127.0.0.1:8470". Empty means the
  // service is not configured: nothing is sent or fetched and no dialog appears, yet the
  // program is not offline.
  QString RatingServiceUrl() const { return fRatingServiceUrl; }
  void SetRatingServiceUrl(const QString& v) { fRatingServiceUrl = v; }
  // Sends one vote; true when a valid user identifier was set on entry.
  bool SendRatingValue(TVelkFileItem* item, int32_t value);
  void SendRating(TVelkFileItem* item);  // the item's LocalRating, after its upload
  // "Can't connect to server": true for "Try Again"; otherwise goes offline.
  bool ShowConnectionProblem(const QString& details);
  // The main window's PromptForUser(Msg); while unassigned the list asks through its own
  // window (TUserIdPrompt).
  std::function<bool(const QString& msg)> OnPromptForUser;
  // The upload worker's problem dialog, asked instead of ShowConnectionProblem while an
  // upload runs; true = retry. Unassigned, a failed send during an upload is not retried.
  std::function<bool(const QString& text, const QString& errMsg, bool autoRetry, bool canRetry)>
      OnUploadError;

  // --- scanning and upload settings held by the list
  bool TreatRawAndJpgAsSingleItem() const { return fTreatRawAndJpgAsSingleItem; }
  void SetTreatRawAndJpgAsSingleItem(bool v) { fTreatRawAndJpgAsSingleItem = v; }
  bool IncludeSubfolders() const { return fIncludeSubfolders; }
  void SetIncludeSubfolders(bool v) { fIncludeSubfolders = v; }
  E_Service Service() const { return fService; }
  void SetService(E_Service v) { fService = v; }
  int32_t UploadWidth() const { return fUploadWidth; }
  void SetUploadWidth(int32_t v) { fUploadWidth = v; }
  int32_t UploadHeight() const { return fUploadHeight; }
  void SetUploadHeight(int32_t v) { fUploadHeight = v; }
  int32_t ImageQuality() const { return fImageQuality; }
  void SetImageQuality(int32_t v) { fImageQuality = v; }
  bool OriginalSize() const { return fOriginalSize; }
  void SetOriginalSize(bool v) { fOriginalSize = v; }
  bool Overwrite() const { return fOverwrite; }
  void SetOverwrite(bool v) { fOverwrite = v; }
  bool AlwaysAskForService() const { return fAlwaysAskForService; }
  void SetAlwaysAskForService(bool v) { fAlwaysAskForService = v; }
  bool Uploading() const { return fUploading; }
  void SetUploading(bool v) { fUploading = v; }
  // The Dropbox client's token holder; its tokens are kept between runs by the window.
  TOAuthData& Dropbox() { return fDropbox; }

private:
  friend class TVelkFileItem;
  void RenumberItems();
  // Recomputes the display list from the stored filter, in collection order.
  void RebuildDisplayList();
  bool MoveTo(int32_t index, int32_t direction);
  void StartFolderWatch(const QString& path);

  IUserInterface* fWindow;
  TFolderWatcher* fFolderWatch;  // a child QObject
  // Shared: a precacher keeps the items it works on alive when the collection is refilled.
  std::vector<std::shared_ptr<TVelkFileItem>> fItems;
  std::vector<TVelkFileItem*> fFilteredList;
  QString FPath;
  int32_t fCurrentIndex = 0;
  int32_t fDirection = 1;
  TVelkSortBy FSortBy = sbName;
  TVelkSortOrder FSortOrder = soAscending;
  bool fFilterActive = false;
  TFilterVals fFilterVals;
  ELoadStatus fLastStatus = stNone;

  // --- loading machinery
  void CreateLoadingMachinery();
  void ClearLoadCache();
  // The fast-preview workers judge by the file name of the current photo noted here.
  void NoteCurrentForWorkers();
  void DestroyLoadingMachinery();
  void LoadTimerEvent();
  void FastLoadTimerEvent();
  void WaitTimerEvent();
  void PreloadTimerEvent();
  void ImageLoadedEvent(bool done, ELoadStatus status);
  void ImagePreloadedEvent();
  ILinkedView* fLinkedView = nullptr;
  std::unique_ptr<TMyImageLoader> fPImageLoader;
  QTimer* fLoadTimer = nullptr;
  QTimer* fFastLoadTimer = nullptr;
  QTimer* fWaitTimer = nullptr;
  QTimer* fPreloadTimer = nullptr;
  QString fOldCurrentImageFn;
  // What the fast-preview workers share with the list; they may outlive it.
  std::shared_ptr<TLoadShared> fLoadShared;
  std::atomic<bool> fOnlyUsePreviewImage{false};
  std::atomic<bool> fUseLoadCache{true};

  QString fUserId;
  QString fComputerId;
  QString fGroupId;
  QString fAlbumName;
  QString fVersion;
  bool fOffline = false;
  QString fRatingServiceUrl;
  bool fInstantRating = false;
  bool fWriteRating = true;

  bool fTreatRawAndJpgAsSingleItem = false;
  bool fIncludeSubfolders = false;
  E_Service fService = svNone;
  int32_t fUploadWidth = 800;
  int32_t fUploadHeight = 600;
  int32_t fImageQuality = 92;
  bool fOriginalSize = false;
  bool fOverwrite = false;
  bool fAlwaysAskForService = false;
  bool fUploading = false;
  TOAuthData fDropbox;
};
