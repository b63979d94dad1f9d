#include "collection/U_VelkFileList.h"

#include "Common/U_FileNames.h"
#include "Common/U_PostToThread.h"
#include "Common/U_Services.h"

#include <QThread>

#include <algorithm>

TVelkFileList::TVelkFileList(QObject* parent) : TVelkFileList(*new TAppSettings, parent) {
  fOwnSettings.reset(&fSettings);
}

TVelkFileList::TVelkFileList(TAppSettings& settings, QObject* parent) : QObject(parent), fSettings(settings) {}

TVelkFileList::~TVelkFileList() {
  // Whatever writes into items (the loading, the precachers, the counters' fetch) is the
  // session's and has ended before.
  fFilteredList.clear();
  fItems.clear();
}

TVelkFileItem* TVelkFileList::Add() {
  fItems.push_back(std::shared_ptr<TVelkFileItem>(
      new TVelkFileItem(static_cast<int32_t>(fItems.size()))));
  return fItems.back().get();
}

void TVelkFileList::Clear() {
  emit AboutToClear();
  // The display list never outlives the items it points to. The filter itself stays in
  // force and is applied again to the refilled collection by Sort and Init.
  fFilteredList.clear();
  fItems.clear();
  emit CurrentCleared();
  emit ContentChanged();
}

TVelkFileItem* TVelkFileList::GetItem(int32_t index) const {
  return index >= 0 && index < Count() ? fItems[static_cast<size_t>(index)].get() : nullptr;
}

std::shared_ptr<TVelkFileItem> TVelkFileList::SharedItem(int32_t index) const {
  return index >= 0 && index < Count() ? fItems[static_cast<size_t>(index)] : nullptr;
}

TVelkFileItem* TVelkFileList::GetFilteredItem(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < fFilteredList.size()
             ? fFilteredList[static_cast<size_t>(index)]
             : nullptr;
}

TVelkFileItem* TVelkFileList::DisplayItem(int32_t index) const {
  return fFilterActive ? GetFilteredItem(index) : GetItem(index);
}

void TVelkFileList::RenumberItems() {
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->fIndex = static_cast<int32_t>(i);
}

void TVelkFileList::Init(const QString& path) {
  if (!path.isEmpty()) {
    FPath = path;
    emit Opened(path);
  }
  if (fFilterActive) RebuildDisplayList();
  emit LoadCacheStale();
  fCurrentIndex = 0;
  DisplayCurrent(false);
  // Refilled, but the stored filter passes none of the new pictures: no move will tell
  // the window, which would go on showing the picture of before.
  if (DisplayCount() == 0 && Count() > 0) DoFileChanged();
  emit ContentChanged();
}

// --- display order and navigation

int32_t TVelkFileList::DisplayIndexOf(const TVelkFileItem& item) const {
  if (!fFilterActive) return item.Index();
  const auto it = std::find(fFilteredList.begin(), fFilteredList.end(), &item);
  return it == fFilteredList.end() ? -1 : static_cast<int32_t>(it - fFilteredList.begin());
}

void TVelkFileList::SelectItem(const TVelkFileItem& item) {
  // The collection index is the display position only while no filter is active; with a
  // filter the item's place in the display list is the one to select.
  const int32_t index = DisplayIndexOf(item);
  if (index < 0) return;
  fCurrentIndex = index;
  DisplayCurrent(false);
}

int32_t TVelkFileList::DisplayCount() const {
  return fFilterActive ? static_cast<int32_t>(fFilteredList.size()) : Count();
}

TVelkFileItem* TVelkFileList::CurrentFile() const { return DisplayItem(fCurrentIndex); }

bool TVelkFileList::MoveTo(int32_t index, int32_t direction) {
  fCurrentIndex = index;
  // The direction first: the photos ahead, which are preloaded, follow it.
  if (direction != 0) fDirection = direction;
  DisplayCurrent(false);
  DoFileChanged();
  return true;
}

bool TVelkFileList::FirstFile() { return DisplayCount() > 0 && MoveTo(0, 1); }

bool TVelkFileList::LastFile() { return DisplayCount() > 0 && MoveTo(DisplayCount() - 1, -1); }

bool TVelkFileList::NextFile() {
  return fCurrentIndex < DisplayCount() - 1 && MoveTo(fCurrentIndex + 1, 1);
}

bool TVelkFileList::PrevFile() { return fCurrentIndex > 0 && MoveTo(fCurrentIndex - 1, -1); }

bool TVelkFileList::SelectIndex(int32_t idx) {
  return idx >= 0 && idx < DisplayCount() && MoveTo(idx, 0);
}

TVelkFileItem* TVelkFileList::AssumedNextFile(int32_t offset) const {
  if (fDirection != 1 && fDirection != -1) return nullptr;
  const int64_t index = static_cast<int64_t>(fCurrentIndex) + static_cast<int64_t>(fDirection) * offset;
  if (index < 0 || index >= DisplayCount()) return nullptr;
  return DisplayItem(static_cast<int32_t>(index));
}

// --- filter

void TVelkFileList::RebuildDisplayList() {
  fFilteredList.clear();
  const TFilterVals& f = fFilterVals;
  for (const auto& item : fItems) {
    const bool visible = PassesFilter(*item, f);
    item->SetIsVisible(visible);
    if (visible) fFilteredList.push_back(item.get());
  }
}

void TVelkFileList::ApplyFilter(const TFilterVals& filter) {
  const TVelkFileItem* oldCurrent = CurrentFile();
  const int32_t oldCount = DisplayCount();
  fFilterVals = filter;
  RebuildDisplayList();
  fCurrentIndex = 0;
  fFilterActive = true;
  // With nothing left to show, the loads and previews still pending for the picture of
  // before are called off too, or they would paint it over the empty window.
  if (fFilteredList.empty() || fFilteredList.front() != oldCurrent || oldCount == 0) DisplayCurrent(false);
  DoFileChanged();
}

void TVelkFileList::ResetFilter() {
  if (!fFilterActive) return;
  // The picture shown stays current: every picture is in the display order again.
  const TVelkFileItem* keep = CurrentFile();
  const int32_t oldCount = DisplayCount();
  fFilterVals = TFilterVals{};
  RebuildDisplayList();  // every item visible again
  fFilterActive = false;
  fFilteredList.clear();
  fCurrentIndex = keep ? keep->Index() : 0;
  if (!keep || oldCount == 0) DisplayCurrent(false);
  DoFileChanged();
}

// --- look-ups and counts

TVelkFileItem* TVelkFileList::FindByFilename(const QString& filename, bool sidecar) const {
  for (const auto& item : fItems) {
    const QString name = sidecar && item->HasSidecar()
                             ? ChangeFileExt(item->Filename(), QStringLiteral(".xmp"))
                             : item->Filename();
    if (SameTextAscii(name, filename)) return item.get();
  }
  return nullptr;
}

TVelkFileItem* TVelkFileList::FindByExactFilename(const QString& filename) const {
  // The loader answers for the current photo or one of the four ahead of it.
  for (int32_t offset = 0; offset <= 4; ++offset) {
    TVelkFileItem* near = offset == 0 ? CurrentFile() : AssumedNextFile(offset);
    if (near && near->Filename() == filename) return near;
  }
  for (const auto& item : fItems)
    if (item->Filename() == filename) return item.get();
  return nullptr;
}

void TVelkFileList::CountRatings(TStarCounts& stars) const {
  stars = TStarCounts{};
  for (const auto& item : fItems) {
    const int32_t r = item->EffectiveRating();
    if (r <= 0) ++stars.Star0;
    else if (r == 1) ++stars.Star1;
    else if (r == 2) ++stars.Star2;
    else if (r == 3) ++stars.Star3;
    else if (r == 4) ++stars.Star4;
    else ++stars.Star5;
  }
}

int32_t TVelkFileList::UploadCount() const {
  int32_t n = 0;
  for (const auto& item : fItems) n += item->Upload() ? 1 : 0;
  return n;
}

// --- notifications

void TVelkFileList::DoFileChanged() {
  // A precacher that loads a rating raises this on its own thread; the window hears of it
  // on the user-interface thread.
  if (QThread::currentThread() != thread()) {
    PostToThread(this, [this] { DoFileChanged(); });
    return;
  }
  emit OnFileChanged();
  emit ContentChanged();
}

void TVelkFileList::DoLoaded(bool done, ELoadStatus status) {
  fLastStatus = status;
  emit OnLoaded(done, status);
}

// --- what is to be shown

void TVelkFileList::DisplayCurrent(bool reload, bool reloadThumb) { emit DisplayRequested(reload, reloadThumb); }
void TVelkFileList::InvalidateThumbCache(const QString& filename) { emit ThumbnailStale(filename); }
void TVelkFileList::RemoveFromCache(const QString& filename) { emit PictureCacheStale(filename); }

void TVelkFileList::SetOnlyUsePreviewImage(bool v) {
  if (v == fSettings.OnlyUsePreviewImage) return;
  fSettings.OnlyUsePreviewImage = v;
  emit PreviewOnlyChanged();
}

// --- the rating service's counters

void TVelkFileList::CountersChanged() {
  if (fFilterActive) {
    TVelkFileItem* current = CurrentFile();
    RebuildDisplayList();
    const auto it = std::find(fFilteredList.begin(), fFilteredList.end(), current);
    if (it != fFilteredList.end()) {
      fCurrentIndex = static_cast<int32_t>(it - fFilteredList.begin());
    } else {
      fCurrentIndex = 0;
      DisplayCurrent(false);
    }
  }
  DoFileChanged();
}
