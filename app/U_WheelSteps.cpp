#include "app/U_WheelSteps.h"

int TWheelSteps::Pages(int angleDelta, int pixelDelta, Qt::ScrollPhase phase) {
  if (phase == Qt::ScrollBegin) fSum = 0;
  const bool pixels = angleDelta == 0;
  const int delta = pixels ? pixelDelta : angleDelta;
  if (delta == 0) return 0;
  if (pixels != fPixels || (fSum > 0) != (delta > 0)) fSum = 0;
  fPixels = pixels;
  fSum += delta;
  const int perPage = pixels ? kPixelsPerPage : kAnglePerPage;
  const int pages = fSum / perPage;  // truncated: the remainder waits for the next event
  fSum -= pages * perPage;
  return -pages;  // a wheel turned down reports a negative delta
}
