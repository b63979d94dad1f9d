/*
 * Applies a rating filter to one file item: each active criterion compares one of the item's
 * scores with its threshold under the filter's single condition, and all of them must pass.
 */
#include "collection/U_VelkTypes.h"

#include "collection/U_VelkFileItem.h"

bool MatchesCondition(bool Active, TRateCondition Condition, int32_t Threshold, int32_t Value) {
  if (!Active) return true;
  switch (Condition) {
    case cdLargerEqual: return Value >= Threshold;
    case cdSmallerEqual: return Value <= Threshold;
    case cdEqual: return Value == Threshold;
    case cdLarger: return Value > Threshold;
    case cdSmaller: return Value < Threshold;
  }
  // Reached only for a Condition outside the enumeration, which then fails the check.
  return false;
}

bool PassesFilter(const TVelkFileItem& item, const TFilterVals& f) {
  return MatchesCondition(f.bVotes, f.Condition, f.iVotes, item.VotesAll()) &&
         MatchesCondition(f.bHeart, f.Condition, f.iHeart, item.HeartValue()) &&
         MatchesCondition(f.bStar, f.Condition, f.iStar, item.EffectiveRating());
}
