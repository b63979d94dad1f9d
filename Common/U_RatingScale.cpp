/*
 * Maps 1-5 stars to percent and back; the shell rating setter always reports failure.
 */
#include "Common/U_RatingScale.h"

int StarsToPercent(int stars) {
  switch (stars) {
    case 1: return 1;
    case 2: return 25;
    case 3: return 50;
    case 4: return 75;
    case 5: return 99;
    default: return 0;
  }
}

// Cut-offs lie about midway between the percents above, so 50 falls in 38-62: three stars.
int PercentToStars(int percent) {
  if (percent <= 0) return 0;
  if (percent <= 12) return 1;
  if (percent <= 37) return 2;
  if (percent <= 62) return 3;
  if (percent <= 87) return 4;
  return 5;
}

bool SetShellRating(const QString&, quint32) { return false; }
