/*
 * Wires a collection and a view loader together in both directions. The collection's requests to
 * show its current photo become Show or Reload calls carrying up to kPhotosAhead following files.
 * Its stale-file and setting notices become cache calls on the loader. The loader's learned facts
 * are written into the matching item, and its load status goes back to the collection. The
 * collection can also ask through a query whether the loader is busy, which the destructor
 * withdraws.
 */
#include "session/U_CollectionLoading.h"

#include "collection/U_VelkFileList.h"
#include "session/U_ViewLoader.h"

TCollectionLoading::TCollectionLoading(TVelkFileList& files, TViewLoader& loader, QObject* parent)
    : QObject(parent), fFiles(files), fLoader(loader) {
  // reload chooses Reload over Show; reloadThumb is passed only to Reload.
  connect(&files, &TVelkFileList::DisplayRequested, this,
          [this](bool reload, bool reloadThumb) { ShowCurrent(reload, reloadThumb); });
  connect(&files, &TVelkFileList::CurrentCleared, this, [this] { fLoader.Forget(); });
  connect(&files, &TVelkFileList::LoadCacheStale, this, [this] { fLoader.ClearCache(); });
  connect(&files, &TVelkFileList::PictureCacheStale, this, [this](const QString& f) { fLoader.RemoveFromCache(f); });
  connect(&files, &TVelkFileList::ThumbnailStale, this, [this](const QString& f) { fLoader.InvalidateThumbCache(f); });
  connect(&files, &TVelkFileList::PreviewOnlyChanged, this, [this] {
    // Only a photo already shown is loaded again, now with or without its full picture.
    if (!fLoader.LoadedFilename().isEmpty()) ShowCurrent(true, false);
  });

  connect(&loader, &TViewLoader::FactsLearned, this, [this](const QString& filename, const TPhotoFacts& facts) {
    TVelkFileItem* item = fFiles.FindByExactFilename(filename);
    if (!item) return;  // the collection was refilled meanwhile
    // Only the facts the loader actually found are written; the rest of the item keeps its values.
    if (facts.HasRecordingDate) item->SetRecordingDate(facts.RecordingDate);
    if (facts.HasSummary) {
      item->SetExifInfo(1, facts.Summary.ExifInfo1);
      item->SetExifInfo(2, facts.Summary.ExifInfo2);
      item->SetExifInfo(3, facts.Summary.ExifInfo3);
      item->SetExifInfo(4, facts.Summary.ExifInfo4);
    }
    if (facts.CannotLoad) item->SetCannotLoad(*facts.CannotLoad);
  });
  connect(&loader, &TViewLoader::Loaded, this, [this](bool done, ELoadStatus status) { fFiles.DoLoaded(done, status); });
  // The query captures this, so the destructor removes it before this object goes.
  files.SetLoadingQuery([this] { return fLoader.Loading(); });
}

TCollectionLoading::~TCollectionLoading() { fFiles.SetLoadingQuery({}); }

// Offsets 1 to kPhotosAhead, nearest first; an offset with no item is left out without ending the
// loop, so fewer names can come back.
QStringList TCollectionLoading::FilesAhead() const {
  QStringList ahead;
  for (int offset = 1; offset <= kPhotosAhead; ++offset)
    if (const TVelkFileItem* item = fFiles.AssumedNextFile(offset)) ahead << item->Filename();
  return ahead;
}

void TCollectionLoading::ShowCurrent(bool reload, bool reloadThumb) {
  const TVelkFileItem* item = fFiles.CurrentFile();
  // With no current item the loader is given an empty file name.
  const QString file = item ? item->Filename() : QString();
  if (reload)
    fLoader.Reload(file, FilesAhead(), reloadThumb);
  else
    fLoader.Show(file, FilesAhead());
}
