#pragma once
// Where a window may sit: a rectangle kept wholly on the usable area of a screen. The main
// window's stored place, the floating panels and the panels above the bottom toolbar all
// go through it, so that none opens partly off the screen or on a screen that is gone.

#include <QList>
#include <QRect>

// rect moved (and, where it is larger, shrunk) so that it lies wholly inside area.
QRect ClampRectInto(const QRect& rect, const QRect& area);

// The area of areas that rect overlaps most; fallback when it overlaps none (a screen
// that was unplugged since).
QRect AreaOf(const QRect& rect, const QList<QRect>& areas, const QRect& fallback);

// rect kept on the area it is most on, or on fallback.
QRect KeepOnArea(const QRect& rect, const QList<QRect>& areas, const QRect& fallback);

// The same with the desktop's screens: their available areas (without panels and docks),
// the primary screen's as the fallback. rect unchanged when there is no screen.
QRect KeepOnScreen(const QRect& rect);
// The available area of the screen that rect is most on (the primary's when on none).
QRect ScreenAreaOf(const QRect& rect);
