#include "collection/U_VelkTypes.h"

bool MatchesCondition(bool Active, TRateCondition Condition, int32_t Threshold, int32_t Value) {
  if (!Active) return true;
  switch (Condition) {
    case cdLargerEqual: return Value >= Threshold;
    case cdSmallerEqual: return Value <= Threshold;
    case cdEqual: return Value == Threshold;
    case cdLarger: return Value > Threshold;
    case cdSmaller: return Value < Threshold;
  }
  return false;
}
