#include "collection/U_VelkFileItem.h"

#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"

#include <algorithm>
#include <cmath>

QString TVelkFileItem::FileTitle() const { return ExtractFileName(FFilename); }

QString TVelkFileItem::FileExt() const { return ExtractFileExt(FFilename); }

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

QString TVelkFileItem::FilenameForUpload() const { return ::FilenameForUpload(FFilename); }

QString TVelkFileItem::FileTitleForUpload() const { return ExtractFileName(FilenameForUpload()); }
