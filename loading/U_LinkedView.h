#pragma once
// A picture view that a view's loader (TViewLoader) fills: it puts every picture it shows
// into it, the loader's previews and full pictures and the fast previews. Every call comes
// on the user-interface thread.

#include <QImage>
#include <QSize>

struct TImageParams;

class ILinkedView {
public:
  virtual ~ILinkedView() = default;

  // The size of the display area in pixels.
  virtual int ViewWidth() const = 0;
  virtual int ViewHeight() const = 0;
  // The area a fitted picture fills, in device pixels (the view's size times the screen's
  // pixel ratio): the loader makes each picture's fitted copy at this size ahead of time.
  virtual QSize FitArea() const = 0;
  // The picture to show from now on, and its copy already scaled to fit (FittedSize of the
  // picture in FitArea, made by ScaleForView), or null. The view paints a fitted copy of the
  // right size as it is and scales the picture itself otherwise. The view may keep the
  // implicitly shared copies; nobody writes into a picture once it is handed out.
  virtual void AssignBitmap(const QImage& bitmap, const QImage& fitted) = 0;
  // The decoder parameters (size, EXIF) of the picture last assigned by the loader.
  virtual void AssignParams(const TImageParams& params) = 0;
  // What the view holds is not a picture of the current photo (the user moved on and none
  // of the new one is ready yet): it shows it as stale, dimmed, until the next picture is
  // assigned, so that it is never taken for the photo the title names.
  virtual void ShowStale() = 0;
  // The picture it holds is the current photo's after all (the user came back to it before
  // anything of another arrived): it is shown as it is again. An empty view stays empty.
  virtual void ShowFresh() = 0;
  // Shows what was assigned.
  virtual void Repaint() = 0;
};
