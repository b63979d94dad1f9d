#pragma once
// Turns wheel events into pages. A classic wheel reports one notch (120, in eighths of a
// degree) per event, but wheels with fine steps and touchpads report a notch in many small
// events; paging once per event would let one flick skip a dozen pictures. So the deltas
// are summed and a page is turned per full notch, as other viewers do.

#include <QPoint>
#include <QtGlobal>

class TWheelSteps {
public:
  // Eighths of a degree per notch; one notch turns one page.
  static constexpr int kAnglePerPage = 120;
  // A touchpad that reports only pixels pages once per this much finger travel, about what
  // a notch scrolls.
  static constexpr int kPixelsPerPage = 120;

  // The pages that an event's vertical delta turns: positive forward (the wheel turned
  // down, towards the user), negative back. The angle is used when the event has one,
  // else the pixels. Turning the other way, switching between angle and pixels and the
  // start of a new touchpad scroll each begin the sum afresh.
  int Pages(int angleDelta, int pixelDelta, Qt::ScrollPhase phase);

private:
  int fSum = 0;
  bool fPixels = false;  // fSum counts pixels rather than eighths of a degree
};
