#pragma once
// The main window's picture view (imView): the current picture on black, fitted to the
// widget (shrunk or enlarged, aspect kept, centred) or zoomed around a point, with touch
// pan and pinch.
//
// Fitted pictures are painted from a copy scaled once per picture and widget size with a
// high-quality filter, so a repaint is a plain blit; the loader hands most pictures over
// with that copy made already, and showing them is one blit too. Zoomed pictures are painted straight
// from the picture, only the part that is visible.
//
// Sizes, positions and offsets are in the widget's (device-independent) pixels; a zoom of
// 100 % shows one picture pixel per device-independent pixel. The fitted copy itself is
// made at the screen's device-pixel size so that it stays sharp on high-density screens.
//
// Mouse input is left entirely to the main window: the view neither consumes mouse or wheel
// events nor sets a cursor unless asked to.

#include "loading/U_LinkedView.h"
#include "loading/U_ImageParams.h"

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <functional>

class QGestureEvent;

// The kinds of touch-gesture events the view reports: a Begin and an End around each touch
// sequence, and in between one Pan or Zoom per step (Other for any other gesture).
enum class TViewGesture { Begin, Pan, Zoom, Other, End };

class TImageView : public QWidget, public ILinkedView {
  Q_OBJECT
 public:
  explicit TImageView(QWidget* parent = nullptr);
  ~TImageView() override;

  // ILinkedView
  int ViewWidth() const override { return width(); }
  int ViewHeight() const override { return height(); }
  QSize FitArea() const override;
  void AssignBitmap(const QImage& bitmap, const QImage& fitted) override;
  void AssignBitmap(const QImage& bitmap) { AssignBitmap(bitmap, QImage()); }
  void AssignParams(const TImageParams& params) override { fParams = params; }
  void ShowStale() override;
  void ShowFresh() override;
  void Repaint() override { update(); }
  bool Stale() const { return fStale; }

  // No picture: the view shows black. The parameters stay until the next AssignParams.
  void Clear();
  bool HasBitmap() const { return !fBitmap.isNull(); }
  int BitmapWidth() const { return fBitmap.width(); }
  int BitmapHeight() const { return fBitmap.height(); }
  const QImage& Bitmap() const { return fBitmap; }
  const TImageParams& Params() const { return fParams; }

  // Fitting (the default): the whole picture, as large as the widget allows.
  bool Fit() const { return fFit; }
  void SetFit(bool fit);
  // Switches fitting off and shows the picture at percent, with the picture point that was
  // under viewPos still under it.
  void ZoomAt(double percent, QPoint viewPos);
  // The zoom in percent; while fitting, the fit zoom.
  double Zoom() const;
  // The zoom at which the whole picture just fits the widget (100 without a picture).
  double FitZoom() const;
  // True when the picture is shown larger than it would be fitted: the user zoomed in.
  bool IsEnlargedBeyondFit() const;

  // The top-left corner of the visible area within the zoomed picture; always 0 along an
  // axis where the zoomed picture is smaller than the widget (it is centred there).
  int ViewX() const { return ClampedOffsets().x(); }
  int ViewY() const { return ClampedOffsets().y(); }
  void SetViewXY(int x, int y);
  // How far the picture moves per pixel of mouse movement while the main window pans.
  double MouseScrollRate() const { return 1.0; }

  // Nested: while at least one lock is held nothing is repainted; the last unlock repaints.
  void LockUpdate();
  void UnlockUpdate();

  // Pan and pinch change the view only while this is on; the view grabs both gestures
  // itself and reports them through OnGesture either way, with the location in view
  // co-ordinates (for a pan, where the fingers are now).
  bool EnableGestures() const { return fEnableGestures; }
  void SetEnableGestures(bool enable) { fEnableGestures = enable; }
  std::function<void(TViewGesture kind, QPoint location)> OnGesture;
  // The view's first paint: from now on FitArea gives its area.
  std::function<void()> OnFirstPaint;

  // One step of a pan or pinch gesture as Qt's gesture events describe it; gesture events
  // arrive here, and tests drive the gestures through them. position and centre are in view
  // co-ordinates; offset is the pan's movement since it started; scaleFactor is the pinch's
  // total scale since it started.
  void PanGesture(Qt::GestureState state, QPointF position, QPointF offset);
  void PinchGesture(Qt::GestureState state, QPointF centre, qreal scaleFactor);

  void SetMagnifierCursor(bool on);

  // How many fitted copies the view has made itself so far (for tests and diagnostics).
  int ScaledCopyCount() const { return fScaledCopyCount; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double Scale() const;          // widget pixels per picture pixel
  QPointF PictureOrigin() const;  // where the picture's top-left corner is in the widget
  // The offsets kept inside the picture at the widget's current size (a hidden widget is
  // resized without a resize event).
  QPoint ClampedOffsets() const;
  void ClampOffsets();
  // Zooms to percent with the picture point (in picture pixels) shown at viewPos.
  void ZoomPictureTo(double percent, QPointF picturePoint, QPointF viewPos);
  const QImage& Drawable();
  void PaintFitted(QPainter& painter, qreal dpr);
  void PaintZoomed(QPainter& painter);
  void GestureEvent(QGestureEvent* event);
  void ReportGesture(TViewGesture kind, QPointF location);
  void GestureStep(Qt::GestureState state, TViewGesture kind, QPointF location);

  QImage fBitmap;
  bool fStale = false;  // fBitmap is of a photo the user left; painted dimmed
  bool fPainted = false;  // painted once: on the screen at the size the window manager gave
  QImage fDrawable;  // fBitmap in a format the painter draws directly, made on demand
  TImageParams fParams;

  bool fFit = true;
  double fZoom = 100;
  int fViewX = 0;
  int fViewY = 0;
  int fLockCount = 0;

  // The fitted copy and what it was made from.
  QImage fScaled;
  qint64 fScaledKey = 0;
  QSize fScaledSize;
  int fScaledCopyCount = 0;

  bool fEnableGestures = false;
  int fActiveGestures = 0;  // pan and pinch gestures between their start and their end
  bool fPanning = false;
  QPoint fPanStartView;
  bool fPinching = false;
  double fPinchStartZoom = 100;
  QPointF fPinchPicturePoint;  // the picture point under the pinch's centre at its start
};
