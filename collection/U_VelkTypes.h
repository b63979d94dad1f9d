#pragma once
// Records and enumerations of the collection that the windows share.

#include "Common/U_Services.h"
#include "Common/U_SortOrder.h"
#include "loading/U_LoadTypes.h"

#include <cstdint>
#include <functional>

class TVelkFileList;

enum TRateCondition { cdLargerEqual, cdSmallerEqual, cdEqual, cdLarger, cdSmaller };

// A rating filter: each criterion counts only when its flag is set; one condition for all.
struct TFilterVals {
  bool bVotes = false;
  bool bHeart = false;
  bool bStar = false;
  int32_t iVotes = 0;
  int32_t iHeart = 0;
  int32_t iStar = 0;
  TRateCondition Condition = cdLargerEqual;
};

struct TStarCounts {
  int32_t Star0 = 0, Star1 = 0, Star2 = 0, Star3 = 0, Star4 = 0, Star5 = 0;
};

enum E_UploadType { utCurrent, utAll, utCustom };

// True when Active is false; otherwise whether Value passes Threshold under Condition.
bool MatchesCondition(bool Active, TRateCondition Condition, int32_t Threshold, int32_t Value);

class TVelkFileItem;
// Whether item passes every active criterion of filter: its votes, its heart score and its
// effective personal rating.
bool PassesFilter(const TVelkFileItem& item, const TFilterVals& filter);
