#pragma once
// The photo collection of the open folder or catalog: it owns the items, keeps them in the
// chosen sort order, keeps the display list of a rating filter, tracks the current photo
// and the browsing direction, and raises the notifications that the main window reacts to.
//
// It holds the program's settings (TAppSettings, the session's) for what it sorts and filters
// by. It neither loads pictures nor talks to a service: it says which photo is to be shown
// (DisplayRequested), and a view's loader (TViewLoader, tied to it by TCollectionLoading)
// shows it and reports back through DoLoaded and the items; the session's rating client
// hears of every opened folder (Opened) and brings the community counters
// (CountersChanged), and its folder watch reports files that other programs change
// (FileChangedOutside).
//
// Threads: the user-interface thread, but for what the items say of their own.

#include "Common/U_AppSettings.h"
#include "collection/U_VelkFileItem.h"
#include "collection/U_VelkTypes.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TVelkFileList : public QObject {
  Q_OBJECT
public:
  // settings are the program's, which the session holds and outlive the list.
  explicit TVelkFileList(TAppSettings& settings, QObject* parent = nullptr);
  // A collection of its own, with the default settings (tools and tests).
  explicit TVelkFileList(QObject* parent = nullptr);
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
  // The item's position in the display order; -1 when a filter hides it.
  int32_t DisplayIndexOf(const TVelkFileItem& item) const;
  // Makes the item the current one and shows it, without a notification.
  void SelectItem(const TVelkFileItem& item);
  void CountRatings(TStarCounts& stars) const;
  int32_t UploadCount() const;

  // A picture or sidecar was changed by another program (or saved anew by this one): the
  // rating of its item is read again, and the window told when it changed or shows it.
  void FileChangedOutside(const QString& fileName);
  // Pictures that the collection does not hold appeared in its folder: raises
  // PicturesAppeared.
  void PicturesAppearedOutside() { emit PicturesAppeared(); }

  // --- notifications
  // Raises OnFileChanged, on the user-interface thread whatever thread calls it.
  void DoFileChanged();
  // A picture of the current photo, or its failure, was shown: raises OnLoaded.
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
  // A load of the current photo runs: asked of the view's loader that shows it (the query
  // TCollectionLoading sets); false without one.
  bool Loading() const { return fLoadingQuery && fLoadingQuery(); }
  void SetLoadingQuery(std::function<bool()> query) { fLoadingQuery = std::move(query); }
  // Whether previews are enough to show (a setting); a change reloads the shown photo.
  void SetOnlyUsePreviewImage(bool v);
  // New counters of the rating service arrived in the items: a filter is applied to them
  // again (the current picture stays current while it passes) and the window is told.
  void CountersChanged();

  // --- an upload run (the session's upload side) is going: the collection stays as it is
  bool Uploading() const { return fUploading; }
  void SetUploading(bool v) { fUploading = v; }

signals:
  // The current photo, its rating or what is known of the collection's pictures changed.
  void OnFileChanged();
  // A picture of the current photo (done: the full one), or its failure, was shown.
  void OnLoaded(bool done, ELoadStatus status);
  // A folder or catalog was opened (Init): the rating client names its group and asks for
  // its counters, the folder watch follows it. Raised before the display list is built.
  void Opened(const QString& path);
  // The items are about to go (Clear): what is kept of them beyond the clearing is taken now.
  void AboutToClear();
  // Pictures appeared in the open folder (restored from the trash, copied or written by
  // another program); the window reads the folder again, keeping the current picture.
  void PicturesAppeared();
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

  std::unique_ptr<TAppSettings> fOwnSettings;  // only without a session
  TAppSettings& fSettings;
  // Shared: a precacher keeps the items it works on alive when the collection is refilled.
  std::vector<std::shared_ptr<TVelkFileItem>> fItems;
  std::vector<TVelkFileItem*> fFilteredList;
  QString FPath;
  int32_t fCurrentIndex = 0;
  int32_t fDirection = 1;
  bool fFilterActive = false;
  TFilterVals fFilterVals;
  ELoadStatus fLastStatus = stNone;
  bool fUploading = false;
  std::function<bool()> fLoadingQuery;
};
