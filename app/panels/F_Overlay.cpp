/*
 * Draws the rating overlay: a fixed, DPI-scaled rounded square, centred on the main window, that
 * holds either one of two stacked wipe pictures or a centred number label over a row of stars.
 * ShowOverlay picks the content, conceals whatever does not belong, starts the wipe of the chosen
 * picture and restarts a single-shot timer whose timeout hides the whole window. TWipePicture
 * animates a fraction from 0 to 1 and clips its drawing to that share of its height. The pictures
 * are taken once through InitPictures; if nobody calls it first, ShowOverlay draws the icons
 * itself at the control's size.
 */
#include "app/panels/F_Overlay.h"

#include "app/U_MarksPainter.h"

#include "Common/U_Desktop.h"
#include "Common/U_ResizePng.h"
#include "app/U_Icons.h"
#include "app/U_PictureDelegate.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>

namespace {

// Side of the square before ScaleToDpi; the pictures are centred in it, so (74 - 32) / 2 leaves 21
// units on each side.
constexpr int kOverlaySize = 74;
constexpr int kPictureSize = 32;
constexpr int kCornerRadius = 14;
constexpr int kWipeTime = 250;  // milliseconds; well within the second the overlay shows
const QColor kBackground(18, 18, 18);
const QColor kNumberColor(192, 192, 192);  // silver

}  // namespace

// A picture that appears with a wipe: the visible part grows from the bottom edge upwards
// or from the top edge downwards until the whole picture shows.
class TWipePicture : public QWidget {
 public:
  // The animation is a child, so it is deleted with the picture; each value it emits repaints with
  // a larger revealed share.
  explicit TWipePicture(QWidget* parent) : QWidget(parent), fWipe(new QVariantAnimation(this)) {
    // Mouse events go to the overlay behind it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    fWipe->setDuration(kWipeTime);
    fWipe->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(fWipe, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      fRevealed = value.toReal();
      update();
    });
  }

  void SetPicture(const QPixmap& picture) {
    fPicture = picture;
    update();
  }
  const QPixmap& Picture() const { return fPicture; }

  // Starts again from nothing even while a wipe is running, so a second rating in quick succession
  // wipes in afresh instead of carrying on.
  void Reveal(bool upward) {
    fUpward = upward;
    fWipe->stop();
    fRevealed = 0;
    fWipe->setStartValue(0.0);
    fWipe->setEndValue(1.0);
    show();
    fWipe->start();
  }

  // Stopping here keeps a running animation from repainting a hidden widget; the next Reveal
  // resets the share anyway.
  void Conceal() {
    fWipe->stop();
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Nothing is drawn before the first animation value arrives or while there is no picture.
    if (fPicture.isNull() || fRevealed <= 0) return;
    // A picture larger than the control is shown whole, scaled down; a smaller one has
    // been resampled to the control's size already.
    QSizeF extent = fPicture.deviceIndependentSize();
    if (extent.width() > width() || extent.height() > height())
      extent.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - extent.width()) / 2.0, (height() - extent.height()) / 2.0,
                        extent.width(), extent.height());
    // Example: a 32-pixel control at a share of 0.25 shows 8 rows: rows 24 to 32 when upward, rows
    // 0 to 8 otherwise.
    const qreal shown = height() * fRevealed;
    const QRectF visible = fUpward ? QRectF(0, height() - shown, width(), shown)
                                   : QRectF(0, 0, width(), shown);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(visible);
    // The whole picture is drawn every time; only the clip rectangle makes the wipe.
    painter.drawPixmap(target, fPicture, QRectF(fPicture.rect()));
  }

 private:
  QVariantAnimation* fWipe;
  QPixmap fPicture;
  qreal fRevealed = 0;  // 0 nothing, 1 the whole picture
  bool fUpward = true;
};

namespace {

// Brings a picture narrower than the control up to the control's size, keeping its
// device-pixel ratio so that it stays sharp on dense screens.
QPixmap FitToControl(const QPixmap& picture, int controlSize) {
  // Null pictures and pictures at least as wide as the control come back unchanged; paintEvent
  // scales the larger ones down.
  if (picture.isNull() || picture.deviceIndependentSize().width() >= controlSize) return picture;
  const qreal ratio = picture.devicePixelRatio();
  // Example: a 32-unit control at ratio 2 asks for 64 x 64 pixels, and setting the ratio of 2
  // below makes the result 32 units again.
  const int pixels = qRound(controlSize * ratio);
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  // If resampling fails, the small original is kept and drawn centred at its own size.
  if (!ResizePng(image, pixels, pixels)) return picture;
  QPixmap fitted = QPixmap::fromImage(image);
  fitted.setDevicePixelRatio(ratio);
  return fitted;
}

}  // namespace

TfrmOverlay::TfrmOverlay(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                          Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("frmOverlay"));
  // Everything outside the rounded square is see-through; the square itself is partly so.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  // Partly see-through on top of the translucent background: about 59 % opaque.
  setWindowOpacity(150.0 / 255.0);
  // Fixed before the picture rectangle below is derived from width() and height().
  setFixedSize(ScaleToDpi(kOverlaySize), ScaleToDpi(kOverlaySize));

  const int picture = ScaleToDpi(kPictureSize);
  const QRect pictureRect((width() - picture) / 2, (height() - picture) / 2, picture, picture);
  imThumbUp = new TWipePicture(this);
  imThumbDown = new TWipePicture(this);
  // Both pictures share one rectangle; ShowOverlay conceals the one not wanted before revealing
  // the other.
  for (TWipePicture* image : {imThumbUp, imThumbDown}) {
    image->setGeometry(pictureRect);
    image->hide();
  }

  lbNumber = new QLabel(this);
  lbNumber->setAlignment(Qt::AlignCenter);
  lbNumber->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont font = lbNumber->font();
  font.setPixelSize(ScaleToDpi(32));
  font.setBold(true);
  lbNumber->setFont(font);
  QPalette palette = lbNumber->palette();
  palette.setColor(QPalette::WindowText, kNumberColor);
  lbNumber->setPalette(palette);
  // The label covers the whole square, so its centre alignment puts the number in the middle.
  lbNumber->setGeometry(rect());
  lbNumber->hide();

  OverlayTimer = new QTimer(this);
  OverlayTimer->setSingleShot(true);
  OverlayTimer->setInterval(kOverlayTime);
  connect(OverlayTimer, &QTimer::timeout, this, &TfrmOverlay::OverlayTimerTimer);
}

TfrmOverlay::~TfrmOverlay() = default;

void TfrmOverlay::InitPictures(const QPixmap& thumbUp, const QPixmap& thumbDown) {
  // Only the first call counts, including the one ShowOverlay makes with its own icons.
  if (fInitPictures) return;
  fInitPictures = true;
  imThumbUp->SetPicture(FitToControl(thumbUp, imThumbUp->width()));
  imThumbDown->SetPicture(FitToControl(thumbDown, imThumbDown->width()));
}

void TfrmOverlay::ShowOverlay(int number, bool isNumber, QWidget* mainWindow) {
  CenterOn(mainWindow);
  lbNumber->setGeometry(rect());
  if (!fInitPictures) {
    // Nobody handed us the rate buttons' pictures: draw the same ones ourselves.
    const int size = imThumbUp->width();
    // The icons are drawn for this screen's pixel ratio so that they stay sharp.
    const qreal ratio = devicePixelRatioF();
    InitPictures(VelkIcon(viThumbUp, size, ratio), VelkIcon(viThumbDown, size, ratio));
  }
  show();
  raise();

  // Stars are drawn only for a number from 0 to 5. Example: (3, true) gives 3; (-1, true) gives
  // -1, a reject mark without stars; (3, false) gives -1, a thumb without stars.
  fStars = isNumber && number >= 0 && number <= 5 ? number : -1;
  update();
  if (isNumber) {
    imThumbUp->Conceal();
    imThumbDown->Conceal();
    if (number < 0) {
      // A reject: the grid's red mark.
      lbNumber->setPixmap(TPictureDelegate::RejectedMark(ScaleToDpi(kPictureSize), devicePixelRatioF()));
    } else {
      // setText replaces any reject mark the label showed before, and setPixmap replaces the text,
      // so only one of the two is ever in the label.
      lbNumber->setText(QString::number(number));
    }
    lbNumber->show();
  } else {
    lbNumber->hide();
    // Zero and negative numbers both give the thumb down, which wipes downward from the top; the
    // thumb up wipes upward from the bottom.
    if (number < 1) {
      imThumbUp->Conceal();
      imThumbDown->Reveal(false);
    } else {
      imThumbDown->Conceal();
      imThumbUp->Reveal(true);
    }
  }
  OverlayTimer->start();  // restarts from zero when already running
}

void TfrmOverlay::HidePictures() {
  imThumbUp->Conceal();
  imThumbDown->Conceal();
  lbNumber->hide();
}

void TfrmOverlay::CenterOn(QWidget* mainWindow) {
  if (mainWindow == nullptr) return;
  const QRect outer = mainWindow->frameGeometry();
  // Example: a frame at x 100 and 800 wide with a 74-pixel overlay gives x = 100 + 363 = 463.
  move(outer.x() + (outer.width() - width()) / 2, outer.y() + (outer.height() - height()) / 2);
}

void TfrmOverlay::OverlayTimerTimer() {
  OverlayTimer->stop();
  hide();
}

QString TfrmOverlay::NumberText() const { return lbNumber->text(); }
bool TfrmOverlay::RejectedVisible() const {
  // A pixmap in a shown label is the reject mark, since setText clears it.
  return !lbNumber->isHidden() && !lbNumber->pixmap().isNull();
}
bool TfrmOverlay::ThumbUpVisible() const { return !imThumbUp->isHidden(); }
bool TfrmOverlay::ThumbDownVisible() const { return !imThumbDown->isHidden(); }
bool TfrmOverlay::NumberVisible() const { return !lbNumber->isHidden(); }
bool TfrmOverlay::TimerActive() const { return OverlayTimer->isActive(); }

void TfrmOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kBackground);
  const qreal radius = ScaleToDpi(kCornerRadius);
  // Outside the rounded corners nothing is painted, and the translucent background leaves those
  // corners see-through.
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  // Stars only under a shown number; fStars is -1 for rejects and thumbs.
  if (fStars >= 0 && lbNumber->isVisible()) {
    // Each star is a seventh of the width, so five leave one star of margin in all. Example: a
    // 74-pixel square gives 10-pixel stars, the row starting at x (74 - 50) / 2 = 12 and at y 74 -
    // 10 - 5 = 59.
    const int star = width() / 7;
    PaintStarRow(painter, QPoint((width() - 5 * star) / 2, height() - star - star / 2), fStars, star);
  }
}
