// The rating overlay, the go-to-image dialog and the program's drawn icons, as real widgets.
#include "app/U_Icons.h"
#include "app/dialogs/F_GotoImage.h"
#include "app/panels/F_Overlay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

// Puts the running wipe at a fraction of its course, so that it can be looked at without
// depending on how fast the test machine happens to be.
void SetWipe(QWidget& overlay, qreal fraction) {
  for (QVariantAnimation* wipe : overlay.findChildren<QVariantAnimation*>()) {
    if (wipe->state() == QAbstractAnimation::Stopped) continue;
    wipe->pause();
    wipe->setCurrentTime(qRound(wipe->duration() * fraction));
  }
}

QPixmap Solid(int size, QColor color) {
  QPixmap pixmap(size, size);
  pixmap.fill(color);
  return pixmap;
}

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    main.setGeometry(200, 150, 773, 562);
    main.show();
  }
  // The overlay as it paints itself (the window's own translucency aside).
  QImage Picture() { return overlay.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QRgb At(const QImage& image, int dx, int dy) {
    return image.pixel(image.width() / 2 + dx, image.height() / 2 + dy);
  }

  QWidget main;
  TfrmOverlay overlay;
};

TEST_F(Overlay, NumberReplacesThePicturesAndSitsInTheMiddleOfTheMainWindow) {
  overlay.ShowOverlay(1, false, &main);
  overlay.ShowOverlay(4, true, &main);
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_TRUE(overlay.NumberVisible());
  EXPECT_EQ(overlay.NumberText(), "4");
  EXPECT_FALSE(overlay.ThumbUpVisible());
  EXPECT_FALSE(overlay.ThumbDownVisible());
  EXPECT_TRUE(overlay.TimerActive());
  EXPECT_LE((QRectF(overlay.frameGeometry()).center() - QRectF(main.frameGeometry()).center())
                .manhattanLength(),
            1.0);
  EXPECT_NE(QApplication::activeWindow(), &overlay);
}

TEST_F(Overlay, RatingShowsOnlyItsThumb) {
  struct Case {
    int number;
    bool up;
  };
  for (const Case c : {Case{1, true}, Case{5, true}, Case{-1, false}, Case{0, false}}) {
    SCOPED_TRACE(c.number);
    overlay.ShowOverlay(3, true, &main);  // whatever showed before must go
    overlay.ShowOverlay(c.number, false, &main);
    EXPECT_EQ(overlay.ThumbUpVisible(), c.up);
    EXPECT_EQ(overlay.ThumbDownVisible(), !c.up);
    EXPECT_FALSE(overlay.NumberVisible());
    EXPECT_TRUE(overlay.TimerActive());
  }
}

TEST_F(Overlay, SecondRatingWithinTheSecondRestartsTheTime) {
  QElapsedTimer sinceFirst;
  sinceFirst.start();
  overlay.ShowOverlay(4, true, &main);
  QTest::qWait(700);
  QElapsedTimer sinceSecond;
  sinceSecond.start();
  overlay.ShowOverlay(4, true, &main);
  QTest::qWait(500);
  // The first timer would have hidden it by now.
  ASSERT_GT(sinceFirst.elapsed(), TfrmOverlay::kOverlayTime);
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_EQ(overlay.NumberText(), "4");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay.isVisible(); }, 10000));
  // Coarse timers may fire a few per cent early, never this early.
  EXPECT_GE(sinceSecond.elapsed(), TfrmOverlay::kOverlayTime - 100);
  EXPECT_FALSE(overlay.TimerActive());
}

TEST_F(Overlay, HidePicturesKeepsTheWindowUntilTheTimer) {
  overlay.ShowOverlay(1, false, &main);
  overlay.HidePictures();
  EXPECT_FALSE(overlay.ThumbUpVisible());
  EXPECT_FALSE(overlay.ThumbDownVisible());
  EXPECT_FALSE(overlay.NumberVisible());
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_TRUE(overlay.TimerActive());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay.isVisible(); }, 10000));
}

TEST_F(Overlay, PicturesAreTakenOnceAndSmallOnesFillTheirPlace) {
  // A 16-pixel picture is brought up to the 32-pixel control; a corner of the control a
  // 16-pixel picture would not reach shows it.
  overlay.InitPictures(Solid(16, Qt::red), Solid(32, Qt::blue));
  overlay.InitPictures(Solid(32, Qt::green), Solid(32, Qt::green));
  const int corner = overlay.width() * 32 / 74 / 2 - 2;

  overlay.ShowOverlay(1, false, &main);
  SetWipe(overlay, 1.0);
  QImage image = Picture();
  EXPECT_EQ(At(image, 0, 0), QColor(Qt::red).rgb());
  EXPECT_EQ(At(image, -corner, -corner), QColor(Qt::red).rgb());
  EXPECT_EQ(At(image, corner, corner), QColor(Qt::red).rgb());

  overlay.ShowOverlay(-1, false, &main);
  SetWipe(overlay, 1.0);
  image = Picture();
  EXPECT_EQ(At(image, 0, 0), QColor(Qt::blue).rgb());
  EXPECT_EQ(At(image, -corner, corner), QColor(Qt::blue).rgb());
}

TEST_F(Overlay, ThumbUpWipesUpwardsAndThumbDownDownwards) {
  overlay.InitPictures(Solid(32, Qt::red), Solid(32, Qt::blue));
  const int edge = overlay.width() * 32 / 74 / 2 - 2;
  const QRgb background = Picture().pixel(overlay.width() / 2, overlay.height() / 2);

  for (const bool up : {true, false}) {
    SCOPED_TRACE(up ? "up" : "down");
    const QRgb colour = QColor(up ? Qt::red : Qt::blue).rgb();
    overlay.ShowOverlay(up ? 1 : -1, false, &main);
    SetWipe(overlay, 0.05);  // a few rows shown
    QImage image = Picture();
    const QRgb top = At(image, 0, -edge), bottom = At(image, 0, edge);
    EXPECT_EQ(top, up ? background : colour);
    EXPECT_EQ(bottom, up ? colour : background);
    SetWipe(overlay, 1.0);
    image = Picture();
    EXPECT_EQ(At(image, 0, -edge), colour);
    EXPECT_EQ(At(image, 0, edge), colour);
  }
}

TEST_F(Overlay, DrawsItsOwnThumbsWhenGivenNone) {
  overlay.ShowOverlay(1, false, &main);
  SetWipe(overlay, 1.0);
  const QColor middle(At(Picture(), 0, 2));
  EXPECT_GT(middle.green(), middle.red() + 40);  // the green thumb up
}

// Runs answer on the first modal dialog as soon as it shows.
void WhenDialogShows(std::function<void(TfrmGotoImage*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    auto* dialog = qobject_cast<TfrmGotoImage*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    answer(dialog);
  });
  timer->start();
}

TEST(GotoImage, TypedNumberWithinTheFilteredCountIsTaken) {
  QWidget main;
  main.setGeometry(100, 100, 800, 600);
  main.show();
  TfrmGotoImage dialog;
  int num = 2;
  int maximum = 0;
  QString of, caption;
  bool fieldHasFocus = false;
  WhenDialogShows([&](TfrmGotoImage* d) {
    maximum = d->edNumber()->maximum();
    of = d->lbOf()->text();
    caption = d->windowTitle();
    fieldHasFocus = QTest::qWaitFor([&] { return d->edNumber()->hasFocus(); }, 5000);
    QTest::keyClicks(d->edNumber(), "3");
    QTest::keyClick(d->edNumber(), Qt::Key_Return);  // OK is the default button
  });
  EXPECT_TRUE(dialog.Execute(num, 5, &main));
  EXPECT_EQ(num, 3);
  EXPECT_EQ(maximum, 5);
  EXPECT_EQ(of, "of 5");
  EXPECT_EQ(caption, "Go to image number");
  EXPECT_TRUE(fieldHasFocus);
  EXPECT_LE((QRectF(dialog.frameGeometry()).center() - QRectF(main.frameGeometry()).center())
                .manhattanLength(),
            1.0);
}

TEST(GotoImage, CancelLeavesTheNumberAlone) {
  TfrmGotoImage dialog;
  int num = 4;
  WhenDialogShows([](TfrmGotoImage* d) {
    d->edNumber()->setValue(1);
    d->btCancel()->click();
  });
  EXPECT_FALSE(dialog.Execute(num, 40));
  EXPECT_EQ(num, 4);
}

TEST(GotoImage, NoNumberOutsideOneToCount) {
  TfrmGotoImage dialog;
  struct Case {
    int num, count, shown;
  };
  for (const Case c : {Case{0, 40, 1}, Case{-7, 40, 1}, Case{6, 40, 6}, Case{50, 5, 5}}) {
    SCOPED_TRACE(testing::Message() << c.num << " of " << c.count);
    dialog.Prepare(c.num, c.count);
    EXPECT_EQ(dialog.Value(), c.shown);
    EXPECT_EQ(dialog.edNumber()->minimum(), 1);
    EXPECT_EQ(dialog.edNumber()->maximum(), c.count);
    EXPECT_EQ(dialog.lbOf()->text(), QString("of %1").arg(c.count));
  }

  // Typing past the count or typing a sign is refused; OK still gives a number in range.
  int num = 2;
  WhenDialogShows([](TfrmGotoImage* d) {
    d->edNumber()->selectAll();
    QTest::keyClicks(d->edNumber(), "-9");
    QTest::keyClicks(d->edNumber(), "9");
    d->btOK()->click();
  });
  EXPECT_TRUE(dialog.Execute(num, 5));
  EXPECT_GE(num, 1);
  EXPECT_LE(num, 5);

  num = 3;
  EXPECT_FALSE(dialog.Execute(num, 0));  // nothing on display: no dialog at all
  EXPECT_EQ(num, 3);
}

TEST(Icons, EveryIconIsDrawnAtTheRequestedSize) {
  for (int i = 0; i < kVelkIconCount; ++i) {
    const auto which = TVelkIcon(i);
    const bool arrow = which == viArrowLeft || which == viArrowRight;
    for (const int size : {16, 24, 32, 48, 64}) {
      for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "icon " << i << " size " << size << " ratio " << ratio);
        const QPixmap pixmap = VelkIcon(which, size, ratio);
        ASSERT_FALSE(pixmap.isNull());
        const QSize logical = arrow ? QSize(qRound(size * 36.0 / 64.0), size) : QSize(size, size);
        EXPECT_EQ(VelkIconSize(which, size), logical);
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), logical);
        EXPECT_EQ(pixmap.size(), logical * ratio);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(drawn, image.width() * image.height() / 20) << "hardly anything drawn";
        EXPECT_LT(qAlpha(image.pixel(0, 0)), 128) << "no transparent surroundings";
      }
    }
  }
  EXPECT_TRUE(VelkIcon(viStar, 0).isNull());
}

TEST(Icons, IconsDifferAndAreKeptOnceDrawn) {
  std::set<QByteArray> seen;
  for (int i = 0; i < kVelkIconCount; ++i) {
    const QPixmap pixmap = VelkIcon(TVelkIcon(i), 32);
    EXPECT_EQ(VelkIcon(TVelkIcon(i), 32).cacheKey(), pixmap.cacheKey());
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    EXPECT_TRUE(seen.insert(bytes).second) << "icon " << i << " looks like another one";
  }
}

TEST(Icons, RatingPicturesCarryTheirColours) {
  auto middle = [](TVelkIcon which, int dx = 0, int dy = 0) {
    const QImage image = VelkIcon(which, 48).toImage();
    return QColor(image.pixel(24 + dx, 24 + dy));
  };
  EXPECT_EQ(middle(viStar).rgb(), QColor(255, 216, 0).rgb());
  const QColor up = middle(viThumbUp, 4, 4), down = middle(viThumbDown, -4, -4);
  EXPECT_GT(up.green(), up.red() + 60);
  EXPECT_GT(down.red(), down.green() + 60);
  const QColor heart = middle(viHeart);
  EXPECT_GT(heart.red(), heart.green() + 100);
}

}  // namespace
