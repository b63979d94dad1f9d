#pragma once
// Records and enumerations that the collection, the loader and the windows share.

#include <cstdint>
#include <functional>

class TVelkFileList;

// How far the shown picture got; the numeric order ranks the pictures.
enum ELoadStatus : uint8_t {
  stNone = 0,
  stWinPreview = 1,
  stEmbeddedJpeg = 2,
  stImEnPreview = 3,
  stFullImage = 4,
  stFailed = 5,
  stPreload = 6,
};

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

enum TVelkSortBy { sbName, sbFileDate, sbRecordingDate };
enum TVelkSortOrder { soAscending, soDescending };

enum E_Service { svNone = 0, svDropbox = 1 };
enum E_UploadType { utCurrent, utAll, utCustom };

using TNotifyEvent = std::function<void(TVelkFileList* sender)>;
using TBitmapLoadEvent = std::function<void(bool Done, ELoadStatus Status)>;
using TWaitIndicatorEvent = std::function<void(bool Active)>;

// True when Active is false; otherwise whether Value passes Threshold under Condition.
bool MatchesCondition(bool Active, TRateCondition Condition, int32_t Threshold, int32_t Value);
