// The picture view as a real widget on the offscreen platform: what it paints (grabbed and
// read back pixel by pixel), when it makes its fitted copy, zoom and offsets, the update
// lock, and the touch gestures driven through the view's gesture entry points.
#include "app/U_ImageView.h"
#include "support/ImageFiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

QImage Grab(TImageView& view) { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

bool IsBlack(QRgb c) { return qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0; }

int ChannelDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QImage Solid(int w, int h, QColor colour, QImage::Format format = QImage::Format_RGB32) {
  QImage image(w, h, format);
  image.fill(colour);
  return image;
}

// Black and white squares of square x square pixels. With one-pixel squares, a filter that
// picks pixels instead of averaging them shows black or white where the eye sees grey.
QImage Checkerboard(int w, int h, int square = 1) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = (x / square + y / square) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
  }
  return image;
}

bool WaitFor(const std::function<bool()>& condition, int ms = 2000) {
  QElapsedTimer t;
  t.start();
  while (!condition() && t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return condition();
}

void Settle(int ms = 60) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct TPaintCounter : QObject {
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

struct TRecordedGesture {
  TViewGesture Kind;
  QPoint Location;
  bool operator==(const TRecordedGesture&) const = default;
};

class ImageView : public ::testing::Test {
 protected:
  // A view of w x h showing picture, fitted.
  void Show(const QImage& picture, int w = 400, int h = 300) {
    view.resize(w, h);
    view.AssignBitmap(picture);
    view.Repaint();
  }
  QRgb At(QPoint p) { return Grab(view).pixel(p); }

  TImageView view;
};

// --- Fitting -------------------------------------------------------------------------------

TEST_F(ImageView, FitCentresThePictureKeepingItsShapeWithBlackBars) {
  struct Case {
    const char* name;
    QSize picture;
    QImage::Format format;
    QSize widget;
    QRect area;  // where the picture must be painted
    double fitZoom;
  } cases[] = {
      {"landscape shrunk", {400, 200}, QImage::Format_RGB32, {300, 300}, {0, 75, 300, 150}, 75},
      {"portrait shrunk", {200, 400}, QImage::Format_RGB32, {300, 300}, {75, 0, 150, 300}, 75},
      {"small picture enlarged", {60, 30}, QImage::Format_RGB32, {300, 300}, {0, 75, 300, 150}, 500},
      {"picture as wide as the view", {300, 150}, QImage::Format_RGB32, {300, 300}, {0, 75, 300, 150}, 100},
      {"square in a wide view", {1000, 1000}, QImage::Format_RGB32, {400, 200}, {100, 0, 200, 200}, 20},
      {"grey-level picture", {800, 400}, QImage::Format_Grayscale8, {300, 300}, {0, 75, 300, 150}, 37.5},
      {"24-bit picture", {400, 800}, QImage::Format_RGB888, {300, 300}, {75, 0, 150, 300}, 37.5},
  };
  const QColor colour(150, 150, 150);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Show(Solid(c.picture.width(), c.picture.height(), colour, c.format), c.widget.width(), c.widget.height());
    EXPECT_TRUE(view.Fit());
    EXPECT_DOUBLE_EQ(view.FitZoom(), c.fitZoom);
    EXPECT_DOUBLE_EQ(view.Zoom(), c.fitZoom);
    const QImage shot = Grab(view);
    ASSERT_EQ(shot.size(), c.widget);
    int wrongInside = 0, wrongOutside = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb p = shot.pixel(x, y);
        if (c.area.adjusted(1, 1, -1, -1).contains(x, y) && ChannelDistance(p, colour.rgb()) > 2) ++wrongInside;
        if (!c.area.adjusted(-1, -1, 1, 1).contains(x, y) && !IsBlack(p)) ++wrongOutside;
      }
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongOutside, 0);
  }
}

TEST_F(ImageView, FittedCopyAveragesFineDetailAndKeepsColours) {
  // Reductions by a whole factor, by a broken one, and by less than two.
  for (QSize size : {QSize(1200, 800), QSize(1001, 701), QSize(560, 373)}) {
    SCOPED_TRACE(size.width());
    Show(Checkerboard(size.width(), size.height()), 301, 201);  // odd sizes: a pixel without a pair
    const QImage shot = Grab(view);
    int notGrey = 0;
    for (int y = 0; y < 201; ++y)
      for (int x = 0; x < 301; ++x)
        if (!IsBlack(shot.pixel(x, y)) && ChannelDistance(shot.pixel(x, y), qRgb(128, 128, 128)) > 10) ++notGrey;
    EXPECT_EQ(notGrey, 0);
    EXPECT_FALSE(IsBlack(shot.pixel(150, 100)));
  }

  // Squares as large as a target pixel each make exactly one: no pixel reads its neighbour's.
  Show(Checkerboard(1200, 800, 4), 300, 200);
  {
    const QImage sharp = Grab(view);
    int wrongPixels = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x)
        if (ChannelDistance(sharp.pixel(x, y), (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) > 1) ++wrongPixels;
    EXPECT_EQ(wrongPixels, 0);
  }

  // Each channel follows its own direction, so swapped or shifted channels show.
  const QImage gradient = GradientPattern(3000, 2000);
  Show(gradient, 300, 200);
  const QImage shot = Grab(view);
  int wrong = 0;
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 300; x += 7) {
      const int sx = x * 10 + 5, sy = y * 10 + 5;  // the middle of the source block
      if (ChannelDistance(shot.pixel(x, y), gradient.pixel(sx, sy)) > 3) ++wrong;
    }
  EXPECT_EQ(wrong, 0);

  // Transparent parts show the black background.
  QImage halfClear(800, 400, QImage::Format_ARGB32_Premultiplied);
  halfClear.fill(Qt::transparent);
  QPainter(&halfClear).fillRect(400, 0, 400, 400, QColor(200, 40, 40));
  Show(halfClear, 400, 200);
  EXPECT_TRUE(IsBlack(At({100, 100})));
  EXPECT_LE(ChannelDistance(At({300, 100}), qRgb(200, 40, 40)), 2);
}

TEST_F(ImageView, FittedCopyIsMadeOncePerPictureAndSize) {
  const QImage first = GradientPattern(1200, 900);
  Show(first);
  for (int i = 0; i < 3; ++i) Grab(view);
  EXPECT_EQ(view.ScaledCopyCount(), 1);

  view.resize(600, 500);
  Grab(view);
  Grab(view);
  EXPECT_EQ(view.ScaledCopyCount(), 2);

  // The same picture handed in again (the cache gives it back when paging back) is no new
  // picture; a different one is.
  view.AssignBitmap(first);
  Grab(view);
  EXPECT_EQ(view.ScaledCopyCount(), 2);
  view.AssignBitmap(OrientationPattern(1200, 900));
  Grab(view);
  EXPECT_EQ(view.ScaledCopyCount(), 3);

  // Zoomed painting reads the picture itself; back at fit the copy is still good.
  view.ZoomAt(100, {10, 10});
  Grab(view);
  view.SetFit(true);
  Grab(view);
  EXPECT_EQ(view.ScaledCopyCount(), 3);
}

// A picture handed over with its fitted copy made already (by the loader) is one blit: the
// copy is painted as it is when it fits the view, and the view scales for itself when not.
TEST_F(ImageView, AReadyFittedCopyIsPaintedAsItIsWhenItFits) {
  struct Case {
    const char* name;
    QSize fitted;
    bool used;
  } cases[] = {
      {"made for this view", {400, 200}, true},
      {"made for another size", {300, 150}, false},
  };
  view.resize(400, 300);
  // No area before the first paint: a size the window manager may still change.
  EXPECT_TRUE(view.FitArea().isEmpty());
  Grab(view);
  ASSERT_EQ(view.FitArea(), QSize(400, 300));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = view.ScaledCopyCount();
    // A fitted copy of another colour than the picture shows which one was painted.
    view.AssignBitmap(Solid(1600, 800, Qt::blue), Solid(c.fitted.width(), c.fitted.height(), Qt::red));
    const QImage shown = Grab(view);
    EXPECT_EQ(shown.pixel(200, 150), c.used ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    EXPECT_TRUE(IsBlack(shown.pixel(200, 40)));  // the bars around a 400 x 200 picture
    EXPECT_EQ(view.ScaledCopyCount(), before + (c.used ? 0 : 1));
  }
}

// --- Zoom and offsets ----------------------------------------------------------------------

TEST_F(ImageView, ZoomAtKeepsThePicturePointUnderTheCursor) {
  struct Step {
    double percent;
    QPoint at;
  };
  struct Case {
    const char* name;
    QSize picture;
    std::vector<Step> steps;
  } cases[] = {
      {"from fit to 100 %, 200 %, 100 %", {800, 600}, {{100, {100, 80}}, {200, {300, 200}}, {100, {10, 290}}}},
      // Lower than the view, the picture stays centred: only a point on the middle line keeps
      // its place vertically.
      {"panorama lower than the view", {1600, 200}, {{50, {100, 150}}, {100, {350, 150}}}},
      {"small picture zoomed out", {160, 120}, {{100, {200, 150}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.SetFit(true);
    Show(GradientPattern(c.picture.width(), c.picture.height()));
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.percent);
      const QRgb before = At(s.at);
      view.ZoomAt(s.percent, s.at);
      EXPECT_FALSE(view.Fit());
      EXPECT_DOUBLE_EQ(view.Zoom(), s.percent);
      EXPECT_LE(ChannelDistance(At(s.at), before), 3);
    }
  }

  // The offsets themselves: the picture point (200, 160) under (100, 80) at 100 %.
  view.SetFit(true);
  Show(GradientPattern(800, 600));
  view.ZoomAt(100, {100, 80});
  EXPECT_EQ(view.ViewX(), 100);
  EXPECT_EQ(view.ViewY(), 80);
  EXPECT_EQ(At({100, 80}), GradientPattern(800, 600).pixel(200, 160));
}

TEST_F(ImageView, SetViewXYClampsToThePicture) {
  const QImage picture = GradientPattern(800, 600);
  Show(picture);
  view.SetViewXY(50, 60);  // fitted: nothing to move
  EXPECT_EQ(QPoint(view.ViewX(), view.ViewY()), QPoint(0, 0));

  view.ZoomAt(100, {0, 0});
  const struct {
    QPoint asked, got;
  } cases[] = {{{-10, -5}, {0, 0}}, {{50, 60}, {50, 60}}, {{1000, 1000}, {400, 300}}, {{-3, 900}, {0, 300}}};
  for (const auto& c : cases) {
    view.SetViewXY(c.asked.x(), c.asked.y());
    EXPECT_EQ(QPoint(view.ViewX(), view.ViewY()), c.got) << c.asked.x() << "," << c.asked.y();
  }
  // At the far corner the picture's last pixel is the view's last pixel.
  view.SetViewXY(1000, 1000);
  EXPECT_EQ(At({399, 299}), picture.pixel(799, 599));

  // A larger widget leaves less to scroll.
  view.resize(600, 500);
  EXPECT_EQ(QPoint(view.ViewX(), view.ViewY()), QPoint(200, 100));
}

TEST_F(ImageView, EnlargedBeyondFitOnlyWhenZoomedAboveTheFitZoom) {
  EXPECT_FALSE(view.IsEnlargedBeyondFit());  // no picture
  const struct {
    const char* name;
    QSize picture;
    double percent;  // 0: fitted
    bool enlarged;
  } cases[] = {
      {"large, fitted", {800, 600}, 0, false},         {"large at 100 %", {800, 600}, 100, true},
      {"large at its fit zoom", {800, 600}, 50, false}, {"small, fitted (400 %)", {100, 75}, 0, false},
      {"small at 100 %", {100, 75}, 100, false},       {"small at 800 %", {100, 75}, 800, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view.SetFit(true);
    Show(Solid(c.picture.width(), c.picture.height(), Qt::gray));
    if (c.percent > 0) view.ZoomAt(c.percent, {200, 150});
    EXPECT_EQ(view.IsEnlargedBeyondFit(), c.enlarged);
  }
}

// --- Picture handling ----------------------------------------------------------------------

TEST_F(ImageView, KeepsTheSharedPictureAndTheParameters) {
  const QImage picture = GradientPattern(640, 480);
  Show(picture, 320, 200);
  EXPECT_EQ(view.ViewWidth(), 320);
  EXPECT_EQ(view.ViewHeight(), 200);
  Grab(view);
  view.ZoomAt(200, {5, 5});
  Grab(view);
  // Still the very same pixels: the view neither copied nor wrote into the picture.
  EXPECT_EQ(view.Bitmap().constBits(), picture.constBits());
  EXPECT_EQ(view.Bitmap().cacheKey(), picture.cacheKey());
  EXPECT_EQ(view.BitmapWidth(), 640);
  EXPECT_EQ(view.BitmapHeight(), 480);

  TImageParams params;
  params.Width = 640;
  params.SetEXIF_Field(efModel, "EOS 6D");
  view.AssignParams(params);
  params.Width = 1;
  EXPECT_EQ(view.Params().Width, 640);
  EXPECT_EQ(view.Params().EXIF_Field(efModel), "EOS 6D");
}

TEST_F(ImageView, ClearShowsBlack) {
  for (bool zoomed : {false, true}) {
    SCOPED_TRACE(zoomed);
    view.SetFit(true);
    Show(Solid(800, 600, QColor(90, 200, 90)));
    if (zoomed) view.ZoomAt(100, {100, 100});
    EXPECT_FALSE(IsBlack(At({200, 150})));
    view.Clear();
    EXPECT_FALSE(view.HasBitmap());
    EXPECT_EQ(view.BitmapWidth(), 0);
    const QImage shot = Grab(view);
    int lit = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) lit += !IsBlack(shot.pixel(x, y));
    EXPECT_EQ(lit, 0);
  }
}

TEST_F(ImageView, LockUpdateHoldsBackEveryPaintUntilTheLastUnlock) {
  TPaintCounter counter;
  view.installEventFilter(&counter);
  Show(Solid(800, 600, Qt::darkGray));
  view.show();
  ASSERT_TRUE(WaitFor([&] { return counter.Paints > 0; }));
  Settle();
  const int copies = view.ScaledCopyCount();
  counter.Paints = 0;

  // What the magnifier does with a larger picture: put it in and zoom, then paint once.
  view.LockUpdate();
  view.LockUpdate();
  view.AssignBitmap(GradientPattern(1600, 1200));
  view.Repaint();
  view.ZoomAt(100, {200, 150});
  view.SetViewXY(10, 10);
  Settle();
  view.UnlockUpdate();
  Settle();
  EXPECT_EQ(counter.Paints, 0);

  view.UnlockUpdate();
  EXPECT_TRUE(WaitFor([&] { return counter.Paints > 0; }));
  // The larger picture was never painted fitted on the way.
  EXPECT_EQ(view.ScaledCopyCount(), copies);

  // An unbalanced unlock does not break the counting.
  view.UnlockUpdate();
  view.LockUpdate();
  counter.Paints = 0;
  view.Repaint();
  Settle();
  EXPECT_EQ(counter.Paints, 0);
  view.UnlockUpdate();
  EXPECT_TRUE(WaitFor([&] { return counter.Paints > 0; }));
}

// --- Input ---------------------------------------------------------------------------------

TEST_F(ImageView, LeavesMouseAndKeysToTheMainWindow) {
  EXPECT_EQ(view.focusPolicy(), Qt::ClickFocus);
  EXPECT_FALSE(view.testAttribute(Qt::WA_SetCursor));
  Show(Solid(800, 600, Qt::gray));
  const QPointF at(100, 100);
  const QPointF global = view.mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::RightButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
  QMouseEvent twice(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QWheelEvent wheel(at, global, {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  for (QInputEvent* e : std::initializer_list<QInputEvent*>{&press, &move, &release, &twice, &wheel}) {
    QApplication::sendEvent(&view, e);
    EXPECT_FALSE(e->isAccepted()) << e->type();
  }
  EXPECT_TRUE(view.Fit());  // the wheel never zooms

  view.SetMagnifierCursor(true);
  EXPECT_EQ(view.cursor().shape(), Qt::BitmapCursor);
  view.SetMagnifierCursor(false);
  EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
}

class ImageViewGestures : public ImageView {
 protected:
  void SetUp() override {
    Show(GradientPattern(800, 600));  // fit zoom 50 %
    view.OnGesture = [this](TViewGesture kind, QPoint at) { reported.push_back({kind, at}); };
  }
  std::vector<TRecordedGesture> reported;
};

TEST_F(ImageViewGestures, PinchZoomsAroundItsCentreButNeverBelowFit) {
  view.SetEnableGestures(true);
  const QPointF centre(100, 75);  // over the picture point (200, 150)
  view.PinchGesture(Qt::GestureStarted, centre, 1.0);
  EXPECT_TRUE(view.Fit());
  view.PinchGesture(Qt::GestureUpdated, centre, 0.5);
  EXPECT_DOUBLE_EQ(view.Zoom(), view.FitZoom());
  view.PinchGesture(Qt::GestureUpdated, centre, 3.0);
  EXPECT_DOUBLE_EQ(view.Zoom(), 150);
  EXPECT_TRUE(view.IsEnlargedBeyondFit());
  EXPECT_EQ(QPoint(view.ViewX(), view.ViewY()), QPoint(200, 150));  // 200 * 1.5 - 100, 150 * 1.5 - 75
  // Fingers moving together also move the picture with them.
  view.PinchGesture(Qt::GestureUpdated, centre + QPointF(20, 10), 3.0);
  EXPECT_EQ(QPoint(view.ViewX(), view.ViewY()), QPoint(180, 140));
  view.PinchGesture(Qt::GestureUpdated, centre, 0.2);
  EXPECT_DOUBLE_EQ(view.Zoom(), view.FitZoom());
  EXPECT_FALSE(view.IsEnlargedBeyondFit());
  view.PinchGesture(Qt::GestureFinished, centre, 0.2);
  EXPECT_TRUE(view.Fit());

  // Released close to the fit zoom it snaps back to fitting; further in it stays.
  const struct {
    double scale;
    bool fitted;
    double zoom;
  } releases[] = {{1.05, true, 50}, {1.09, true, 50}, {0.5, true, 50}, {1.5, false, 75}, {4, false, 200}};
  for (const auto& r : releases) {
    SCOPED_TRACE(r.scale);
    view.SetFit(true);
    view.PinchGesture(Qt::GestureStarted, centre, 1.0);
    view.PinchGesture(Qt::GestureUpdated, centre, r.scale);
    view.PinchGesture(Qt::GestureFinished, centre, r.scale);
    EXPECT_EQ(view.Fit(), r.fitted);
    EXPECT_DOUBLE_EQ(view.Zoom(), r.zoom);
  }

  // A pinch that starts zoomed in scales from the zoom it found.
  view.PinchGesture(Qt::GestureStarted, centre, 1.0);
  view.PinchGesture(Qt::GestureUpdated, centre, 0.5);
  EXPECT_DOUBLE_EQ(view.Zoom(), 100);
  view.PinchGesture(Qt::GestureCanceled, centre, 0.5);
}

TEST_F(ImageViewGestures, PanMovesTheZoomedPictureWithTheFinger) {
  view.SetEnableGestures(true);
  view.PanGesture(Qt::GestureStarted, {200, 150}, {12, 0});
  view.PanGesture(Qt::GestureFinished, {250, 150}, {50, 0});
  EXPECT_EQ(QPoint(view.ViewX(), view.ViewY()), QPoint(0, 0));  // fitted: nothing moves

  view.ZoomAt(100, {0, 0});
  view.SetViewXY(100, 100);
  view.PanGesture(Qt::GestureStarted, {200, 150}, {0, 0});
  view.PanGesture(Qt::GestureUpdated, {230, 130}, {30, -20});
  EXPECT_EQ(QPoint(view.ViewX(), view.ViewY()), QPoint(70, 120));
  view.PanGesture(Qt::GestureFinished, {400, 110}, {200, -40});
  EXPECT_EQ(QPoint(view.ViewX(), view.ViewY()), QPoint(0, 140));  // clamped at the left edge
}

TEST_F(ImageViewGestures, EveryGestureIsReportedWhetherGesturesAreOnOrOff) {
  using K = TViewGesture;
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    view.SetEnableGestures(enabled);
    view.ZoomAt(100, {0, 0});
    view.SetViewXY(100, 100);
    reported.clear();
    view.PanGesture(Qt::GestureStarted, {100, 50}, {15, 0});
    view.PanGesture(Qt::GestureUpdated, {140, 52}, {40, 2});
    view.PanGesture(Qt::GestureFinished, {180, 55}, {80, 5});
    const std::vector<TRecordedGesture> swipe = {
        {K::Begin, {100, 50}}, {K::Pan, {100, 50}}, {K::Pan, {140, 52}}, {K::Pan, {180, 55}}, {K::End, {180, 55}}};
    EXPECT_EQ(reported, swipe);
    EXPECT_EQ(QPoint(view.ViewX(), view.ViewY()), enabled ? QPoint(20, 95) : QPoint(100, 100));

    // Two fingers: the pinch and the pan they also make form one sequence, reported as a
    // zoom first, with a single Begin and End around it.
    reported.clear();
    view.PinchGesture(Qt::GestureStarted, {200, 150}, 1.0);
    view.PanGesture(Qt::GestureStarted, {200, 150}, {11, 0});
    view.PinchGesture(Qt::GestureFinished, {210, 150}, 1.5);
    view.PanGesture(Qt::GestureCanceled, {210, 150}, {11, 0});
    const std::vector<TRecordedGesture> pinch = {{K::Begin, {200, 150}}, {K::Zoom, {200, 150}},
                                                 {K::Pan, {200, 150}},   {K::Zoom, {210, 150}},
                                                 {K::End, {210, 150}}};
    EXPECT_EQ(reported, pinch);
  }
  view.SetEnableGestures(false);
  const double zoom = view.Zoom();
  view.PinchGesture(Qt::GestureStarted, {200, 150}, 1.0);
  view.PinchGesture(Qt::GestureFinished, {200, 150}, 3.0);
  EXPECT_DOUBLE_EQ(view.Zoom(), zoom);
}

}  // namespace
