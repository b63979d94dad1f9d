#include "app/U_ImageView.h"

#include "loading/U_AreaReduce.h"

#include <QCursor>
#include <QGestureEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A pinch released less than this much above the fit zoom goes back to fitting.
constexpr double kZoomSnapRange = 0.10;
// Far beyond any use; keeps the zoomed sizes and offsets well inside int.
constexpr double kMaxZoom = 6400;

bool DirectlyDrawable(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

QCursor MagnifierCursor() {
  QPixmap glass(32, 32);
  glass.fill(Qt::transparent);
  QPainter p(&glass);
  p.setRenderHint(QPainter::Antialiasing);
  for (const auto& [colour, width] : {std::pair{Qt::white, 5.0}, std::pair{Qt::black, 2.5}}) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QPointF(12, 12), 8, 8);
    p.drawLine(QPointF(18, 18), QPointF(28, 28));
  }
  return QCursor(glass, 12, 12);
}

}  // namespace

TImageView::TImageView(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted, black where there is no picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  // The main window takes the keys; a click may still give the view the focus.
  setFocusPolicy(Qt::ClickFocus);
  // Gesture events come whether the view acts on them or not: the main window reads swipes
  // from them.
  setAttribute(Qt::WA_AcceptTouchEvents);
  grabGesture(Qt::PanGesture);
  grabGesture(Qt::PinchGesture);
}

TImageView::~TImageView() = default;

QSize TImageView::FitArea() const {
  // None before the first paint: until then the size is provisional. A window the window
  // manager maximises is laid out at its normal size first, and a copy fitted to that while
  // the first photo decodes would be begun again, twice the work on the core the decode
  // shares.
  if (!fPainted) return {};
  const qreal dpr = devicePixelRatioF();
  return {int(std::lround(width() * dpr)), int(std::lround(height() * dpr))};
}

void TImageView::AssignBitmap(const QImage& bitmap, const QImage& fitted) {
  fBitmap = bitmap;
  fStale = false;
  fDrawable = QImage();
  if (!fitted.isNull()) {
    // Painted as it is when its size is right for the view at paint time.
    fScaled = fitted;
    fScaledKey = bitmap.cacheKey();
  }
  ClampOffsets();
}

void TImageView::ShowStale() {
  if (fStale || !HasBitmap()) return;
  fStale = true;
  update();
}

void TImageView::ShowFresh() {
  if (!fStale) return;
  fStale = false;
  update();
}

void TImageView::Clear() {
  fStale = false;
  fBitmap = QImage();
  fDrawable = QImage();
  fScaled = QImage();
  fScaledKey = 0;
  fViewX = fViewY = 0;
  update();
}

const QImage& TImageView::Drawable() {
  if (DirectlyDrawable(fBitmap.format())) return fBitmap;
  if (fDrawable.isNull())
    fDrawable = fBitmap.convertToFormat(fBitmap.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                  : QImage::Format_RGB32);
  return fDrawable;
}

double TImageView::FitZoom() const {
  if (!HasBitmap() || width() <= 0 || height() <= 0) return 100;
  return std::min(double(width()) / fBitmap.width(), double(height()) / fBitmap.height()) * 100;
}

double TImageView::Zoom() const { return fFit ? FitZoom() : fZoom; }

double TImageView::Scale() const { return Zoom() / 100; }

bool TImageView::IsEnlargedBeyondFit() const {
  return HasBitmap() && !fFit && fZoom > FitZoom() + 1e-6;
}

QPointF TImageView::PictureOrigin() const {
  const double s = Scale();
  const double zw = fBitmap.width() * s, zh = fBitmap.height() * s;
  const QPoint offsets = ClampedOffsets();
  return {zw < width() ? (width() - zw) / 2 : -offsets.x(), zh < height() ? (height() - zh) / 2 : -offsets.y()};
}

QPoint TImageView::ClampedOffsets() const {
  if (fFit || !HasBitmap()) return {0, 0};
  const double s = Scale();
  const int maxX = std::max(0, int(std::lround(fBitmap.width() * s)) - width());
  const int maxY = std::max(0, int(std::lround(fBitmap.height() * s)) - height());
  return {std::clamp(fViewX, 0, maxX), std::clamp(fViewY, 0, maxY)};
}

void TImageView::ClampOffsets() {
  const QPoint clamped = ClampedOffsets();
  fViewX = clamped.x();
  fViewY = clamped.y();
}

void TImageView::SetViewXY(int x, int y) {
  const QPoint old = ClampedOffsets();
  fViewX = x;
  fViewY = y;
  ClampOffsets();
  if (QPoint(fViewX, fViewY) != old) update();
}

void TImageView::SetFit(bool fit) {
  if (fit == fFit) return;
  if (!fit) fZoom = FitZoom();
  fFit = fit;
  ClampOffsets();
  update();
}

void TImageView::ZoomAt(double percent, QPoint viewPos) {
  const double s = Scale();
  ZoomPictureTo(percent, (QPointF(viewPos) - PictureOrigin()) / s, viewPos);
}

void TImageView::ZoomPictureTo(double percent, QPointF picturePoint, QPointF viewPos) {
  fFit = false;
  fZoom = std::clamp(percent, 0.01, kMaxZoom);
  const double s = fZoom / 100;
  fViewX = int(std::lround(picturePoint.x() * s - viewPos.x()));
  fViewY = int(std::lround(picturePoint.y() * s - viewPos.y()));
  ClampOffsets();
  update();
}

void TImageView::LockUpdate() {
  if (fLockCount++ == 0) setUpdatesEnabled(false);
}

void TImageView::UnlockUpdate() {
  if (fLockCount == 0 || --fLockCount > 0) return;
  setUpdatesEnabled(true);
  update();
}

void TImageView::SetMagnifierCursor(bool on) {
  if (on) {
    static const QCursor magnifier = MagnifierCursor();
    setCursor(magnifier);
  } else {
    unsetCursor();
  }
}

void TImageView::resizeEvent(QResizeEvent* event) {
  ClampOffsets();
  QWidget::resizeEvent(event);
}

void TImageView::paintEvent(QPaintEvent*) {
  if (!fPainted) {
    fPainted = true;
    if (OnFirstPaint) OnFirstPaint();
  }
  QPainter painter(this);
  if (!HasBitmap()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  if (fFit)
    PaintFitted(painter, painter.device()->devicePixelRatioF());
  else
    PaintZoomed(painter);
  // A picture of the photo the user left, while the new one loads: dimmed, never taken for
  // the photo the title names.
  if (fStale) painter.fillRect(rect(), QColor(0, 0, 0, 160));
}

void TImageView::PaintFitted(QPainter& painter, qreal dpr) {
  const int deviceW = int(std::lround(width() * dpr)), deviceH = int(std::lround(height() * dpr));
  const QSize target = FittedSize(fBitmap.size(), QSize(deviceW, deviceH));
  if (target.isEmpty()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  if (fScaled.isNull() || fScaledKey != fBitmap.cacheKey() || fScaled.size() != target) {
    fScaled = ScaleForView(Drawable(), target, fScaled);
    fScaledKey = fBitmap.cacheKey();
    ++fScaledCopyCount;
  }
  // Whole device pixels, so that the copy is blitted and not resampled again.
  const QPoint origin((deviceW - target.width()) / 2, (deviceH - target.height()) / 2);
  const QRectF picture(QPointF(origin) / dpr, QSizeF(target) / dpr);
  const QRectF all(rect());
  painter.fillRect(QRectF(0, 0, all.width(), picture.top()), Qt::black);
  painter.fillRect(QRectF(0, picture.bottom(), all.width(), all.height() - picture.bottom()), Qt::black);
  painter.fillRect(QRectF(0, picture.top(), picture.left(), picture.height()), Qt::black);
  painter.fillRect(QRectF(picture.right(), picture.top(), all.width() - picture.right(), picture.height()),
                   Qt::black);
  // Drawn in device pixels rather than tagged with the screen's pixel ratio: tagging a copy
  // the loader's cache shares would copy it again for every picture.
  painter.save();
  painter.scale(1 / dpr, 1 / dpr);
  painter.drawImage(origin, fScaled);
  painter.restore();
}

void TImageView::PaintZoomed(QPainter& painter) {
  const double s = Scale();
  const QPointF origin = PictureOrigin();
  const QRectF picture(origin, QSizeF(fBitmap.width() * s, fBitmap.height() * s));
  const QRectF visible = picture.intersected(QRectF(rect()));
  painter.fillRect(rect(), Qt::black);
  if (visible.isEmpty()) return;
  // Whole-number enlargements keep their pixels sharp, as a magnifier should show them.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, s < 1 || s != std::floor(s));
  painter.drawImage(visible, Drawable(), QRectF((visible.topLeft() - origin) / s, visible.size() / s));
}

bool TImageView::event(QEvent* event) {
  if (event->type() == QEvent::Gesture) {
    GestureEvent(static_cast<QGestureEvent*>(event));
    return true;
  }
  return QWidget::event(event);
}

void TImageView::GestureEvent(QGestureEvent* event) {
  // The pinch goes first: two fingers also make a pan, and the first kind of a pinch must
  // not read as a swipe.
  if (auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture))) {
    PinchGesture(pinch->state(), mapFromGlobal(pinch->centerPoint()), pinch->totalScaleFactor());
    event->accept(pinch);
  }
  if (auto* pan = static_cast<QPanGesture*>(event->gesture(Qt::PanGesture))) {
    // The hot spot is where the fingers went down, the offset how far they have moved since.
    const QPointF start = pan->hasHotSpot() ? mapFromGlobal(pan->hotSpot()) : QPointF();
    PanGesture(pan->state(), start + pan->offset(), pan->offset());
    event->accept(pan);
  }
  for (QGesture* gesture : event->gestures()) {
    if (gesture->gestureType() == Qt::PinchGesture || gesture->gestureType() == Qt::PanGesture) continue;
    GestureStep(gesture->state(), TViewGesture::Other,
                gesture->hasHotSpot() ? mapFromGlobal(gesture->hotSpot()) : QPointF());
  }
}

void TImageView::PanGesture(Qt::GestureState state, QPointF position, QPointF offset) {
  if (state == Qt::GestureStarted) {
    fPanning = true;
    fPanStartView = ClampedOffsets();
  }
  // A pinch places the picture under its own centre; a pan of the same fingers would fight it.
  if (fEnableGestures && fPanning && !fPinching && !fFit && state != Qt::GestureCanceled)
    SetViewXY(fPanStartView.x() - int(std::lround(offset.x())), fPanStartView.y() - int(std::lround(offset.y())));
  if (state == Qt::GestureFinished || state == Qt::GestureCanceled) fPanning = false;
  GestureStep(state, TViewGesture::Pan, position);
}

void TImageView::PinchGesture(Qt::GestureState state, QPointF centre, qreal scaleFactor) {
  if (state == Qt::GestureStarted) {
    fPinching = true;
    fPinchStartZoom = Zoom();
    fPinchPicturePoint = (centre - PictureOrigin()) / Scale();
  }
  if (fEnableGestures && fPinching && HasBitmap() &&
      (state == Qt::GestureUpdated || state == Qt::GestureFinished)) {
    const double fit = FitZoom();
    const double zoom = fPinchStartZoom * scaleFactor;
    // Never smaller than fitted; at the fit zoom the fitted copy is the better picture.
    if (zoom <= fit || (state == Qt::GestureFinished && zoom <= fit * (1 + kZoomSnapRange)))
      SetFit(true);
    else
      ZoomPictureTo(zoom, fPinchPicturePoint, centre);
  }
  if (state == Qt::GestureFinished || state == Qt::GestureCanceled) fPinching = false;
  GestureStep(state, TViewGesture::Zoom, centre);
}

void TImageView::GestureStep(Qt::GestureState state, TViewGesture kind, QPointF location) {
  if (state == Qt::GestureStarted && fActiveGestures++ == 0) ReportGesture(TViewGesture::Begin, location);
  if (state != Qt::GestureCanceled && state != Qt::NoGesture) ReportGesture(kind, location);
  if ((state == Qt::GestureFinished || state == Qt::GestureCanceled) && fActiveGestures > 0 &&
      --fActiveGestures == 0)
    ReportGesture(TViewGesture::End, location);
}

void TImageView::ReportGesture(TViewGesture kind, QPointF location) {
  if (OnGesture) OnGesture(kind, location.toPoint());
}
