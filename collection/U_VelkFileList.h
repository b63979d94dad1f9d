#pragma once
// The photo collection of the open folder or catalog: it owns the items, keeps them in the
// chosen sort order, keeps the display list of a rating filter, tracks the current photo
// and the browsing direction, and raises the notifications that the main window reacts to.
//
// It is a façade: what it describes is one object to its callers, but the work is done by
// collaborators with one job each, which it owns and forwards to:
//   TRatingClient    the community rating service
//   TFolderWatcher   reloads of ratings that other programs change
// and the program's settings (TAppSettings), which it holds for the whole run. It does not
// load pictures: it says which photo is to be shown (DisplayRequested), and a view's loader
// (TViewLoader, tied to it by TCollectionLoading) shows it and reports back through DoLoaded
// and the items.
//
// Threads: the user-interface thread, but for what the items say of their own.

#include "Common/U_AppSettings.h"
#include "collection/U_VelkFileItem.h"
#include "collection/U_VelkTypes.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class IUserInterface;
class TFolderWatcher;
class TRatingClient;

class TVelkFileList : public QObject {
  Q_OBJECT
public:
  // ui answers the rating service's dialogs (none: they are not shown). settings are the
  // program's, which the session holds and outlive the list.
  TVelkFileList(IUserInterface* ui, TAppSettings& settings, QObject* parent = nullptr);
  // A collection of its own, with the default settings (tools and tests).
  explicit TVelkFileList(IUserInterface* ui, QObject* parent = nullptr);
  ~TVelkFileList() override;

  // The program's settings, read and written by the session.
  TAppSettings& Settings() { return fSettings; }
  const TAppSettings& Settings() const { return fSettings; }

  // --- the collection
  TVelkFileItem* Add();
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TVelkFileItem* GetItem(int32_t index) const;
  // The item at index for a worker that may outlive the collection's current content.
  std::shared_ptr<TVelkFileItem> SharedItem(int32_t index) const;
  TVelkFileItem* GetFilteredItem(int32_t index) const;
  // The item at a position of the display order (the display list while a filter is
  // active, else the collection); none outside 0 ... DisplayCount - 1.
  TVelkFileItem* DisplayItem(int32_t index) const;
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

  TVelkSortBy SortBy() const { return fSettings.SortBy; }
  void SetSortBy(TVelkSortBy v) { fSettings.SortBy = v; }
  TVelkSortOrder SortOrder() const { return fSettings.SortOrder; }
  void SetSortOrder(TVelkSortOrder v) { fSettings.SortOrder = v; }

  // --- filter
  bool FilterActive() const { return fFilterActive; }
  TFilterVals FilterValues() const { return fFilterVals; }
  void ApplyFilter(const TFilterVals& filter);
  // The filter off; the picture shown stays the current one.
  void ResetFilter();

  // --- look-ups and counts
  TVelkFileItem* FindByFilename(const QString& filename, bool sidecar) const;
  // The item of exactly this path (as the loader names it), looking near the current photo
  // first.
  TVelkFileItem* FindByExactFilename(const QString& filename) const;
  TVelkFileItem* FindByImgId(const QString& imgId) const;
  // The item's id at the rating service: the computer identifier, "|", its file name.
  QString ImgId(const TVelkFileItem& item) const;
  // Where its upload put the item, while the service is Dropbox; empty otherwise.
  QString WebStorage(const TVelkFileItem& item) const;
  // The item's position in the display order; -1 when a filter hides it.
  int32_t DisplayIndexOf(const TVelkFileItem& item) const;
  // Makes the item the current one and shows it, without a notification.
  void SelectItem(const TVelkFileItem& item);
  void CountRatings(TStarCounts& stars) const;
  int32_t UploadCount() const;

  // --- the folder watcher: a picture or sidecar changed by another program is reloaded
  TFolderWatcher* FolderWatch() const { return fFolderWatch; }
  void FolderWatchNotify(const QString& fileName);

  // --- notifications
  TNotifyEvent OnFileChanged;
  TBitmapLoadEvent OnLoaded;
  TNotifyEvent OnUploadBegin;
  TNotifyEvent OnUploadEnd;
  void DoFileChanged();
  // A picture of the current photo, or its failure, was shown.
  void DoLoaded(bool done, ELoadStatus status);
  ELoadStatus LastStatus() const { return fLastStatus; }

  // --- what is to be shown: the collection asks, a view's loader shows (see the signals).
  // Called by every navigation; reload asks the loader again although the photo is shown,
  // reloadThumb also has the thumbnail cache's entry made anew.
  void DisplayCurrent(bool reload = false, bool reloadThumb = false);
  void ReloadFile(bool reloadThumb) { DisplayCurrent(true, reloadThumb); }
  // A picture file changed: the thumbnail cache makes its entry anew in the background, the
  // loader's cache forgets its pictures.
  void InvalidateThumbCache(const QString& filename);
  void RemoveFromCache(const QString& filename);
  // At shutdown: stops the watcher and the counters' fetch, and waits for them until the
  // deadline; those still held by a read that cannot be aborted are let go.
  void ShutDownThreads(QDeadlineTimer deadline);
  // A load of the current photo runs: asked of the view's loader that shows it (the query
  // TCollectionLoading sets); false without one.
  bool Loading() const { return fLoadingQuery && fLoadingQuery(); }
  void SetLoadingQuery(std::function<bool()> query) { fLoadingQuery = std::move(query); }
  bool OnlyUsePreviewImage() const { return fSettings.OnlyUsePreviewImage; }
  void SetOnlyUsePreviewImage(bool v);
  bool UseLoadCache() const { return fSettings.UseLoadCache; }
  void SetUseLoadCache(bool v) { fSettings.UseLoadCache = v; }

  // --- rating service (TRatingClient)
  TRatingClient& RatingClient() const { return *fRating; }
  QString UserId() const { return fSettings.UserId; }
  void SetUserId(const QString& v) { fSettings.UserId = v; }
  QString ComputerId() const;
  void SetComputerId(const QString& v);  // for tests and tools
  QString GroupName() const;
  QString AlbumName() const;
  void SetAlbumName(const QString& v);
  QString Version() const;
  bool Offline() const;
  void SetOffline(bool v);
  bool InstantRating() const { return fSettings.InstantRating; }
  void SetInstantRating(bool v) { fSettings.InstantRating = v; }
  bool WriteRating() const { return fSettings.WriteRating; }
  void SetWriteRating(bool v) { fSettings.WriteRating = v; }
  QString GenerateGroupId(const QString& path) const;
  bool UserIdValid(const QString& user = {}) const;
  // Fetches the counters of the open folder on a task thread; they reach the items on the
  // user-interface thread, followed by CountersChanged.
  void LoadStats(const QString& path);
  bool StatsPending() const;  // a fetch has not ended yet
  // New counters arrived: a filter is applied to them again (the current picture stays
  // current while it passes) and the window is told.
  void CountersChanged();
  QString RatingServiceUrl() const { return fSettings.RatingServiceUrl; }
  void SetRatingServiceUrl(const QString& v) { fSettings.RatingServiceUrl = v; }
  // Sends one vote, or with change a change of the user's existing vote by value; true
  // when a valid user identifier was set on entry.
  bool SendRatingValue(TVelkFileItem* item, int32_t value, bool change = false);
  // After the item's upload: its LocalRating as a new vote. When the user has voted on
  // the picture already, that vote stays as it is and the service only hears of the
  // upload (a change by 0), so that the counters move as the window shows them.
  void SendRating(TVelkFileItem* item);
  // "Can't connect to server": true for "Try Again"; otherwise goes offline.
  bool ShowConnectionProblem(const QString& details);
  // The main window's PromptForUser(Msg); see TRatingClient.
  void SetOnPromptForUser(std::function<bool(const QString& msg)> handler);
  // The upload worker's problem dialog while an upload runs; see TRatingClient.
  void SetOnUploadError(
      std::function<bool(const QString& text, const QString& errMsg, bool autoRetry, bool canRetry)> handler);

  // --- scanning and upload settings held by the list
  bool TreatRawAndJpgAsSingleItem() const { return fSettings.TreatRawAndJpgAsSingleItem; }
  void SetTreatRawAndJpgAsSingleItem(bool v) { fSettings.TreatRawAndJpgAsSingleItem = v; }
  bool IncludeSubfolders() const { return fSettings.IncludeSubfolders; }
  void SetIncludeSubfolders(bool v) { fSettings.IncludeSubfolders = v; }
  E_Service Service() const { return fSettings.Service; }
  void SetService(E_Service v) { fSettings.Service = v; }
  int32_t UploadWidth() const { return fSettings.UploadWidth; }
  void SetUploadWidth(int32_t v) { fSettings.UploadWidth = v; }
  int32_t UploadHeight() const { return fSettings.UploadHeight; }
  void SetUploadHeight(int32_t v) { fSettings.UploadHeight = v; }
  bool OriginalSize() const { return fSettings.OriginalSize; }
  void SetOriginalSize(bool v) { fSettings.OriginalSize = v; }
  bool Overwrite() const { return fSettings.Overwrite; }
  void SetOverwrite(bool v) { fSettings.Overwrite = v; }
  bool AlwaysAskForService() const { return fSettings.AlwaysAskForService; }
  void SetAlwaysAskForService(bool v) { fSettings.AlwaysAskForService = v; }

  // --- an upload run (the session's upload side) is going: the collection stays as it is
  bool Uploading() const { return fUploading; }
  void SetUploading(bool v) { fUploading = v; }

signals:
  // Anything the views of the whole display order show may have changed: raised with every
  // OnFileChanged and whenever the collection is cleared, initialised or sorted (a view
  // holding items lets go of them at once when cleared).
  void ContentChanged();
  // The current photo is to be shown (DisplayCurrent).
  void DisplayRequested(bool reload, bool reloadThumb);
  // The collection was emptied: its current photo is gone, and none is shown yet.
  void CurrentCleared();
  // The collection was refilled: the pictures cached of the photos before are of no use.
  void LoadCacheStale();
  // A picture file changed (RemoveFromCache, InvalidateThumbCache).
  void PictureCacheStale(const QString& filename);
  void ThumbnailStale(const QString& filename);
  // Whether previews are enough has changed: a photo shown is loaded again.
  void PreviewOnlyChanged();

private:
  void RenumberItems();
  // Recomputes the display list from the stored filter, in collection order.
  void RebuildDisplayList();
  bool MoveTo(int32_t index, int32_t direction);
  void StartFolderWatch(const QString& path);

  std::unique_ptr<TAppSettings> fOwnSettings;  // only without a session
  TAppSettings& fSettings;
  TFolderWatcher* fFolderWatch;  // a child QObject
  // Shared: a precacher keeps the items it works on alive when the collection is refilled.
  std::vector<std::shared_ptr<TVelkFileItem>> fItems;
  std::vector<TVelkFileItem*> fFilteredList;
  // The counters of the items Clear removed, by picture id, and their group.
  QHash<QString, std::array<int32_t, 4>> fKnownCounters;
  QString fKnownGroup;
  QString FPath;
  int32_t fCurrentIndex = 0;
  int32_t fDirection = 1;
  bool fFilterActive = false;
  TFilterVals fFilterVals;
  ELoadStatus fLastStatus = stNone;
  bool fUploading = false;

  std::unique_ptr<TRatingClient> fRating;
  std::function<bool()> fLoadingQuery;
};
