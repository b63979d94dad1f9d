/*
 * Finds the screen area a window rectangle overlaps most, then moves and shrinks the rectangle to
 * fit inside it; the last two functions feed in the live screens.
 */
#include "Common/U_ScreenPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

QRect ClampRectInto(const QRect& rect, const QRect& area) {
  // An invalid area, as when there is no primary screen, leaves rect unchanged.
  if (!area.isValid()) return rect;
  const int width = std::min(rect.width(), area.width());
  const int height = std::min(rect.height(), area.height());
  // The upper bound leaves room for the clamped width: area 0..1920, width 800 at left 1500 moves
  // to 1120.
  const int left = std::clamp(rect.left(), area.left(), area.left() + area.width() - width);
  const int top = std::clamp(rect.top(), area.top(), area.top() + area.height() - height);
  return {left, top, width, height};
}

QRect AreaOf(const QRect& rect, const QList<QRect>& areas, const QRect& fallback) {
  QRect best = fallback;
  qint64 bestOverlap = 0;
  for (const QRect& area : areas) {
    const QRect common = area.intersected(rect);
    // Widened to 64 bits before multiplying, so large rectangles cannot overflow int.
    const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
    // Strictly greater, so a tie keeps the earlier area and no overlap at all keeps fallback.
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = area;
    }
  }
  return best;
}

QRect KeepOnArea(const QRect& rect, const QList<QRect>& areas, const QRect& fallback) {
  return ClampRectInto(rect, AreaOf(rect, areas, fallback));
}

namespace {

QList<QRect> ScreenAreas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
  return areas;
}

QRect PrimaryArea() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->availableGeometry() : QRect();
}

}  // namespace

QRect KeepOnScreen(const QRect& rect) { return KeepOnArea(rect, ScreenAreas(), PrimaryArea()); }

QRect ScreenAreaOf(const QRect& rect) { return AreaOf(rect, ScreenAreas(), PrimaryArea()); }
