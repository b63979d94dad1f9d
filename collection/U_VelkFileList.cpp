#include "collection/U_VelkFileList.h"

#include "Common/U_PostToThread.h"
#include "Common/U_VelkCommon.h"
#include "loading/U_MyImageLoader.h"
#include "loading/U_Precacher.h"
#include "platform/U_FolderWatcher.h"

#include <QDate>
#include <QThread>

TVelkFileList::TVelkFileList(IUserInterface* ownerWindow, QObject* parent)
    : QObject(parent), fWindow(ownerWindow), fFolderWatch(new TFolderWatcher(this)),
      fComputerId(ComputerName()), fVersion(FileVersion()) {
  CreateLoadingMachinery();
  fFolderWatch->OnModified = [this](const QString& fileName) { FolderWatchNotify(fileName); };
}

TVelkFileList::~TVelkFileList() {
  // Precachers write into items and notify this list; none may outlive it. The program
  // has one list, so waiting for every precacher of the process is waiting for its own.
  TPrecacher::CancelAndWaitAll();
  fFolderWatch->Stop();
  DestroyLoadingMachinery();
  fFilteredList.clear();
  fItems.clear();
}

TVelkFileItem* TVelkFileList::Add() {
  fItems.push_back(std::shared_ptr<TVelkFileItem>(
      new TVelkFileItem(this, static_cast<int32_t>(fItems.size()))));
  return fItems.back().get();
}

void TVelkFileList::Clear() {
  // The display list never outlives the items it points to. The filter itself stays in
  // force and is applied again to the refilled collection by Sort and Init.
  fFilteredList.clear();
  fItems.clear();
  NoteCurrentForWorkers();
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

void TVelkFileList::RenumberItems() {
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->fIndex = static_cast<int32_t>(i);
}

void TVelkFileList::Init(const QString& path) {
  if (!path.isEmpty()) {
    FPath = path;
    fGroupId = GenerateGroupId(path);
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    fAlbumName = ExtractFileName(trimmed);
    if (fAlbumName.isEmpty())
      fAlbumName = QDate::currentDate().toString(QStringLiteral("'_'yyyyMMdd"));
    LoadStats(path);
    StartFolderWatch(path);
  }
  if (fFilterActive) RebuildDisplayList();
  ClearLoadCache();
  fCurrentIndex = 0;
  DisplayCurrent(false);
}

// --- display order and navigation

int32_t TVelkFileList::DisplayCount() const {
  return fFilterActive ? static_cast<int32_t>(fFilteredList.size()) : Count();
}

TVelkFileItem* TVelkFileList::CurrentFile() const {
  if (fCurrentIndex < 0 || fCurrentIndex >= DisplayCount()) return nullptr;
  return fFilterActive ? fFilteredList[static_cast<size_t>(fCurrentIndex)]
                       : fItems[static_cast<size_t>(fCurrentIndex)].get();
}

bool TVelkFileList::MoveTo(int32_t index, int32_t direction) {
  fCurrentIndex = index;
  DisplayCurrent(false);
  if (direction != 0) fDirection = direction;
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
  return fFilterActive ? fFilteredList[static_cast<size_t>(index)]
                       : fItems[static_cast<size_t>(index)].get();
}

// --- filter

void TVelkFileList::RebuildDisplayList() {
  fFilteredList.clear();
  const TFilterVals& f = fFilterVals;
  for (const auto& item : fItems) {
    const bool visible = MatchesCondition(f.bVotes, f.Condition, f.iVotes, item->VotesAll()) &&
                         MatchesCondition(f.bHeart, f.Condition, f.iHeart, item->HeartValue()) &&
                         MatchesCondition(f.bStar, f.Condition, f.iStar, item->EffectiveRating());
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
  if (!fFilteredList.empty() && (fFilteredList.front() != oldCurrent || oldCount == 0))
    DisplayCurrent(false);
  DoFileChanged();
}

void TVelkFileList::ResetFilter() {
  if (!fFilterActive) return;
  ApplyFilter(TFilterVals{});
  fFilterActive = false;
  fFilteredList.clear();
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

TVelkFileItem* TVelkFileList::FindByImgId(const QString& imgId) const {
  for (const auto& item : fItems)
    if (SameTextAscii(item->ImgId(), imgId)) return item.get();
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
  if (OnFileChanged) OnFileChanged(this);
}

void TVelkFileList::DoLoaded(bool done, ELoadStatus status) {
  fLastStatus = status;
  if (OnLoaded) OnLoaded(done, status);
}

// --- loading

void TVelkFileList::SetOnlyUsePreviewImage(bool v) {
  if (v == fOnlyUsePreviewImage) return;
  fOnlyUsePreviewImage = v;
  if (!LoadedFilename().isEmpty()) DisplayCurrent(true);
}

bool TVelkFileList::IsCurrentFileLoaded() const {
  const TVelkFileItem* item = CurrentFile();
  return item && item->Filename() == LoadedFilename();
}

// --- rating service

QString TVelkFileList::GenerateGroupId(const QString& path) const {
  QString p = path;
  if (p.size() >= 2 && p.at(1) == QLatin1Char(':')) p.remove(1, 1);
  if (!p.endsWith(QLatin1Char('/')) && !p.endsWith(QLatin1Char('\\'))) p += QLatin1Char('/');
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return fComputerId + QLatin1Char('/') + p;
}

bool TVelkFileList::UserIdValid(const QString& user) const {
  const QString u = user.isEmpty() ? fUserId : user;
  return u.size() >= 6 && u.contains(QLatin1Char('@'));
}
