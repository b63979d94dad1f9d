#include "collection/U_VelkFileList.h"

#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "Common/U_Services.h"

#include <algorithm>
#include <cmath>

QString TVelkFileItem::FileTitle() const { return ExtractFileName(FFilename); }

QString TVelkFileItem::FileExt() const { return ExtractFileExt(FFilename); }

void TVelkFileItem::SetLocalRating(int32_t value) {
  if (FLocalRating.exchange(value, std::memory_order_relaxed) == value) return;
  fOwner->DoFileChanged();
}

void TVelkFileItem::SetCounters(int32_t votesMe, int32_t ratingMe, int32_t votesAll,
                                int32_t ratingAll) {
  FVotesMe = votesMe;
  FRatingMe = ratingMe;
  FVotesAll = votesAll;
  FRatingAll = ratingAll;
}

int32_t TVelkFileItem::HeartValue() const {
  if (FVotesAll <= 0) return 50;
  // rint rounds halves to even under the default rounding mode: 87.5 -> 88, 62.5 -> 62.
  // Votes of more than one step each (star ratings, re-ratings) take the share past either
  // end: it stops there, and is never converted out of range.
  const double share = static_cast<double>(FRatingAll) / FVotesAll * 100.0 / 2.0 + 50.0;
  return static_cast<int32_t>(std::rint(std::clamp(share, 0.0, 100.0)));
}

QString TVelkFileItem::ImgId() const { return fOwner->ComputerId() + QLatin1Char('|') + FFilename; }

QString TVelkFileItem::WebStorage() const {
  return fOwner->Service() == svDropbox ? fWebStorage : QString();
}

QString TVelkFileItem::FilenameForUpload() const { return ::FilenameForUpload(FFilename); }

QString TVelkFileItem::FileTitleForUpload() const { return ExtractFileName(FilenameForUpload()); }

int32_t TVelkFileItem::DisplayIndex() const {
  if (!fOwner->FilterActive()) return fIndex;
  const auto& list = fOwner->fFilteredList;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

void TVelkFileItem::Select() {
  // The collection index is the display position only while no filter is active; with a
  // filter the item's place in the display list is the one to select.
  const int32_t index = DisplayIndex();
  if (index < 0) return;
  fOwner->fCurrentIndex = index;
  fOwner->DisplayCurrent(false);
}
