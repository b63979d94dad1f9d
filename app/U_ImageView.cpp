#include "app/U_ImageView.h"

#include <QCursor>
#include <QGestureEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A pinch released less than this much above the fit zoom goes back to fitting.
constexpr double kZoomSnapRange = 0.10;
// Far beyond any use; keeps the zoomed sizes and offsets well inside int.
constexpr double kMaxZoom = 6400;

bool DirectlyDrawable(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

#if defined(__SSE2__)
// Which source rows (or columns) make up each target row (or column), and how much each
// counts: the area of their overlap, in 65536ths. Every target index gets the same number of
// taps, the short lists padded with weight 0, so that two target pixels go through the
// same loop side by side.
struct TAreaTaps {
  int Count = 0;          // taps per target index
  std::vector<int> Used;  // of them, the ones that are not padding
  std::vector<int> Index;
  std::vector<quint16> Weight;

  TAreaTaps(int source, int target) {
    const double scale = double(source) / target;
    std::vector<std::vector<std::pair<int, int>>> all(static_cast<size_t>(target));
    for (int t = 0; t < target; ++t) {
      const double from = t * scale, to = std::min(double(source), (t + 1) * scale);
      // Each weight is the step between the rounded running totals of the overlap, so the
      // weights add up to exactly one: rounding neither brightens nor darkens.
      auto upTo = [&](double edge) { return int(std::lround((edge - from) / scale * 65536)); };
      auto& taps = all[size_t(t)];
      for (int i = int(from); i < source && i < to; ++i)
        taps.emplace_back(i, upTo(std::min(double(i + 1), to)) - upTo(std::max(double(i), from)));
      Count = std::max(Count, int(taps.size()));
    }
    for (const auto& taps : all) {
      Used.push_back(int(taps.size()));
      for (int k = 0; k < Count; ++k) {
        const bool real = k < int(taps.size());
        Index.push_back(real ? taps[size_t(k)].first : taps.back().first);
        // A single tap's full weight is one step short of fitting 16 bits.
        Weight.push_back(real ? quint16(std::clamp(taps[size_t(k)].second, 0, 65535)) : 0);
      }
    }
  }
};

struct TLanes {
  __m128i v;
};

// Area-averaging reduction (what Qt's smooth scaling does when it shrinks) of a 32-bit
// picture whose bytes are independent channels (RGB32, premultiplied ARGB32), in one pass
// over the picture, the target rows split between the cores. Each target row first sums
// its source rows into a row of 16-bit fields with 8 fractional bits (the channel moved to
// the high byte, the high half of its product with the weight), then each pair of target
// pixels their columns. The previous copy's memory is written again when it fits: fresh
// memory costs a page fault for every 4 KB.
QImage AreaReduce(const QImage& source, QSize size, QImage& recycled) {
  const int sw = source.width(), sh = source.height(), tw = size.width(), th = size.height();
  QImage out;
  if (recycled.size() == size && recycled.format() == source.format() && recycled.isDetached())
    out.swap(recycled);
  else
    out = QImage(size, source.format());
  if (out.isNull()) return out;
  const TAreaTaps rowTaps(sh, th), columnTaps(sw, tw);
  const uchar* bits = source.constBits();
  const qsizetype stride = source.bytesPerLine();
  uchar* outBits = out.bits();
  const qsizetype outStride = out.bytesPerLine();

  // Two target pixels side by side: the weights of the first in the low four fields, of the
  // second in the high four.
  const int pairs = (tw + 1) / 2, columnCount = columnTaps.Count;
  std::vector<TLanes> columnWeights(size_t(pairs) * size_t(columnCount));
  for (int pair = 0; pair < pairs; ++pair) {
    const int a = 2 * pair, b = std::min(2 * pair + 1, tw - 1);
    for (int k = 0; k < columnCount; ++k) {
      const qint16 wa = qint16(columnTaps.Weight[size_t(a * columnCount + k)]);
      const qint16 wb = qint16(columnTaps.Weight[size_t(b * columnCount + k)]);
      columnWeights[size_t(pair * columnCount + k)].v = _mm_set_epi16(wb, wb, wb, wb, wa, wa, wa, wa);
    }
  }

  auto reduceRows = [&](int firstRow, int endRow) {
    const __m128i zero = _mm_setzero_si128();
    std::vector<quint16> row(size_t(sw) * 4 + 8);
    std::vector<const uchar*> lines(size_t(rowTaps.Count));
    std::vector<TLanes> weights(size_t(rowTaps.Count));
    for (int ty = firstRow; ty < endRow; ++ty) {
      const int used = rowTaps.Used[size_t(ty)];
      for (int k = 0; k < used; ++k) {
        const size_t tap = size_t(ty * rowTaps.Count + k);
        lines[size_t(k)] = bits + rowTaps.Index[tap] * stride;
        weights[size_t(k)].v = _mm_set1_epi16(qint16(rowTaps.Weight[tap]));
      }
      int x = 0;
      for (; x + 4 <= sw; x += 4) {
        __m128i lo = zero, hi = zero;
        for (int k = 0; k < used; ++k) {
          const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[size_t(k)] + size_t(x) * 4));
          lo = _mm_add_epi16(lo, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, p), weights[size_t(k)].v));
          hi = _mm_add_epi16(hi, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, p), weights[size_t(k)].v));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.data() + size_t(x) * 4), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.data() + size_t(x) * 4 + 8), hi);
      }
      for (; x < sw; ++x) {
        __m128i sum = zero;
        for (int k = 0; k < used; ++k) {
          int p;
          std::memcpy(&p, lines[size_t(k)] + size_t(x) * 4, 4);
          sum = _mm_add_epi16(sum, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(p)), weights[size_t(k)].v));
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row.data() + size_t(x) * 4), sum);
      }

      auto* line = reinterpret_cast<quint32*>(outBits + ty * outStride);
      for (int pair = 0; pair < pairs; ++pair) {
        const int a = 2 * pair, b = std::min(2 * pair + 1, tw - 1);
        const int* indexA = &columnTaps.Index[size_t(a * columnCount)];
        const int* indexB = &columnTaps.Index[size_t(b * columnCount)];
        const TLanes* w = &columnWeights[size_t(pair * columnCount)];
        __m128i sum = zero;
        for (int k = 0; k < columnCount; ++k) {
          const __m128i v = _mm_unpacklo_epi64(
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.data() + size_t(indexA[k]) * 4)),
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.data() + size_t(indexB[k]) * 4)));
          sum = _mm_add_epi16(sum, _mm_mulhi_epu16(v, w[k].v));
        }
        // Rounded to whole levels; saturating, as a full 255 carries 8 fractional bits too.
        sum = _mm_srli_epi16(_mm_adds_epu16(sum, _mm_set1_epi16(128)), 8);
        const __m128i packed = _mm_packus_epi16(sum, sum);
        line[a] = quint32(_mm_cvtsi128_si32(packed));
        if (b != a) line[b] = quint32(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4)));
      }
    }
  };

  const int threads = qint64(sw) * sh >= 2'000'000 ? std::clamp(int(std::thread::hardware_concurrency()), 1, 4) : 1;
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) helpers.emplace_back(reduceRows, th * t / threads, th * (t + 1) / threads);
  reduceRows(0, th / threads);
  for (std::thread& helper : helpers) helper.join();
  return out;
}
#endif

// The fitted copy, opaque: transparent parts come out black, the view's background, so
// that its repaint is a plain copy.
QImage ScaleForView(const QImage& picture, QSize target, [[maybe_unused]] QImage& recycled) {
  QImage scaled;
#if defined(__SSE2__)
  if (picture.width() >= target.width() && picture.height() >= target.height())
    scaled = AreaReduce(picture, target, recycled);
  else
#endif
    scaled = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.format() == QImage::Format_RGB32) return scaled;
  // Premultiplied colour over black is the colour itself: only alpha has to become opaque.
  QImage opaque(scaled.size(), QImage::Format_RGB32);
  for (int y = 0; y < scaled.height(); ++y) {
    const auto* from = reinterpret_cast<const quint32*>(scaled.constScanLine(y));
    auto* to = reinterpret_cast<quint32*>(opaque.scanLine(y));
    for (int x = 0; x < scaled.width(); ++x) to[x] = from[x] | 0xFF000000u;
  }
  return opaque;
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

void TImageView::AssignBitmap(const QImage& bitmap) {
  fBitmap = bitmap;
  fDrawable = QImage();
  ClampOffsets();
}

void TImageView::Clear() {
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
  QPainter painter(this);
  if (!HasBitmap()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  if (fFit)
    PaintFitted(painter, painter.device()->devicePixelRatioF());
  else
    PaintZoomed(painter);
}

void TImageView::PaintFitted(QPainter& painter, qreal dpr) {
  const int deviceW = int(std::lround(width() * dpr)), deviceH = int(std::lround(height() * dpr));
  const double s = std::min(double(deviceW) / fBitmap.width(), double(deviceH) / fBitmap.height());
  const QSize target(std::max(1, int(std::lround(fBitmap.width() * s))),
                     std::max(1, int(std::lround(fBitmap.height() * s))));
  if (fScaled.isNull() || fScaledKey != fBitmap.cacheKey() || fScaled.size() != target ||
      fScaled.devicePixelRatio() != dpr) {
    fScaled = ScaleForView(Drawable(), target, fScaled);
    fScaled.setDevicePixelRatio(dpr);
    fScaledKey = fBitmap.cacheKey();
    ++fScaledCopyCount;
  }
  // Whole device pixels, so that the copy is blitted and not resampled again.
  const QRectF picture(QPointF((deviceW - target.width()) / 2, (deviceH - target.height()) / 2) / dpr,
                       QSizeF(target) / dpr);
  const QRectF all(rect());
  painter.fillRect(QRectF(0, 0, all.width(), picture.top()), Qt::black);
  painter.fillRect(QRectF(0, picture.bottom(), all.width(), all.height() - picture.bottom()), Qt::black);
  painter.fillRect(QRectF(0, picture.top(), picture.left(), picture.height()), Qt::black);
  painter.fillRect(QRectF(picture.right(), picture.top(), all.width() - picture.right(), picture.height()),
                   Qt::black);
  painter.drawImage(picture.topLeft(), fScaled);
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
