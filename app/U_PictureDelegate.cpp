/*
 * Paints one picture cell from the model's roles: a selection fill and focus frame, the file name
 * elided into a strip below, then the thumbnail, a placeholder or a cannot-decode box inside a
 * square centred in the rest of the cell. Stars, the rejected mark and the badges are placed on
 * the rectangle the thumbnail actually fills. The cell size and name height are set from outside
 * and read by sizeHint and paint.
 */
#include "app/U_PictureDelegate.h"

#include "app/U_MarksPainter.h"
#include "collection/U_PictureListModel.h"
#include "loading/U_ThumbnailService.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>

namespace {

constexpr int kMargin = 6;

void DrawStars(QPainter& p, QRect box, int rating, int size) {
  // A dark band at the picture's bottom left, 4 pixels taller than a star and at most five stars
  // plus 8 wide: a star size of 12 gives 68 by 16, narrowed to the picture when that is smaller.
  const QRect band(box.left(), box.bottom() - size - 4, std::min(box.width(), 5 * size + 8), size + 4);
  p.fillRect(band, QColor(0, 0, 0, 140));
  PaintStarRow(p, QPoint(band.left() + 4, band.top() + 2), rating, size);
}

void DrawRejected(QPainter& p, QRect box, int size) {
  // The red mark in the corner, over a dimmed picture.
  PaintRejectedMark(p, QRect(box.right() - size - 3, box.top() + 3, size, size));
}

void DrawLabel(QPainter& p, QRect box, const QString& text, Qt::Alignment corner, QColor background) {
  QFont font = p.font();
  // The font is an eleventh of the picture's height, kept between 8 and 13 pixels: a 120-pixel
  // picture gets 10.
  font.setPixelSize(std::clamp(box.height() / 11, 8, 13));
  font.setBold(true);
  p.setFont(font);
  const QFontMetrics metrics(font);
  // The badge is the text plus 3 pixels on each side and 1 above and below; it then sits 3 pixels
  // in from the chosen corner.
  const QSize size(metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
  QRect r(QPoint(), size);
  r.moveTop(corner & Qt::AlignTop ? box.top() + 3 : box.bottom() - size.height() - 3);
  r.moveLeft(corner & Qt::AlignLeft ? box.left() + 3 : box.right() - size.width() - 3);
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  p.drawRoundedRect(r, 3, 3);
  p.setPen(Qt::white);
  p.drawText(r, Qt::AlignCenter, text);
}

}  // namespace

TPictureDelegate::TPictureDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The smaller side minus both margins, never below 8: a 160 by 190 cell gives 148.
int TPictureDelegate::PictureBox(QSize cell) { return std::max(8, std::min(cell.width(), cell.height()) - 2 * kMargin); }

QSize TPictureDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return fCell; }

void TPictureDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QPainter& p = *painter;
  p.save();
  const QRect cell = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  if (selected) {
    QColor highlight = option.palette.color(QPalette::Highlight);
    highlight.setAlpha(170);
    p.fillRect(cell.adjusted(1, 1, -1, -1), highlight);
  }
  if (option.state & QStyle::State_HasFocus) {
    p.setPen(QPen(option.palette.color(QPalette::Highlight).lighter(150), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(cell.adjusted(1, 1, -2, -2));
  }

  // The picture's square above the name's strip.
  const QRect area = cell.adjusted(0, 0, 0, -fNameHeight);
  const int side = PictureBox(area.size());
  // The square is centred both ways in the area above the name strip.
  const QRect box(area.left() + (area.width() - side) / 2, area.top() + (area.height() - side) / 2, side, side);
  if (fNameHeight > 0) {
    QFont font = p.font();
    // The name's font is two thirds of the strip's height, kept between 8 and 14 pixels.
    font.setPixelSize(std::clamp(fNameHeight * 2 / 3, 8, 14));
    p.setFont(font);
    p.setPen(selected ? QColor(Qt::white) : QColor(200, 200, 200));
    // The strip starts half a margin above the area's bottom, reaching into the picture area's
    // margin.
    const QRect strip(cell.left() + kMargin, area.bottom() - kMargin / 2, cell.width() - 2 * kMargin, fNameHeight);
    const QString name = index.data(Qt::DisplayRole).toString();
    p.drawText(strip, Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(name, Qt::ElideMiddle, strip.width()));
  }
  const int rating = index.data(TPictureListModel::RatingRole).toInt();
  const bool cannotDecode = index.data(TPictureListModel::CannotDecodeRole).toBool();
  const QImage thumb = index.data(TPictureListModel::ThumbnailRole).value<QImage>();

  QRect picture = box;
  if (cannotDecode) {
    p.fillRect(box, QColor(40, 40, 40));
    p.setPen(QPen(CannotDecodeColor(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box.adjusted(1, 1, -1, -1));
    QFont font = p.font();
    font.setPixelSize(std::clamp(side / 10, 8, 14));
    p.setFont(font);
    p.setPen(CannotDecodeColor());
    p.drawText(box.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Cannot be decoded"));
  } else if (!thumb.isNull()) {
    // Thumbnails come fitted to the box in device pixels; one of an earlier cell size is
    // scaled here until its replacement comes.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Device pixels divided by the ratio give logical pixels: a 296-pixel thumbnail at ratio 2
    // shows as 148.
    QSize shown = (QSizeF(thumb.size()) / dpr).toSize();
    // Rescaled when it overflows the square on either side or falls short on both; one that
    // already touches the square on one side keeps its size.
    if (shown.width() > side || shown.height() > side || (shown.width() < side && shown.height() < side))
      shown = shown.scaled(side, side, Qt::KeepAspectRatio);
    picture = QRect(box.left() + (side - shown.width()) / 2, box.top() + (side - shown.height()) / 2, shown.width(),
                    shown.height());
    // A rejected picture is dimmed, and opacity is reset so the marks drawn after it stay opaque.
    if (rating < 0) p.setOpacity(0.35);
    p.drawImage(picture, thumb);
    p.setOpacity(1.0);
  } else {
    // Without a thumbnail, a faint square inset by an eighth of the side stands in its place.
    p.fillRect(box.adjusted(side / 8, side / 8, -side / 8, -side / 8), QColor(255, 255, 255, 18));
  }

  // Marks are a ninth of the side, between 8 and 20: a 148 side gives 16 for stars and a 22-pixel
  // rejected disc.
  const int mark = std::clamp(side / 9, 8, 20);
  if (rating > 0) DrawStars(p, picture, rating, mark);
  if (rating < 0) DrawRejected(p, picture, mark + 6);
  if (index.data(TPictureListModel::PairRole).toBool())
    DrawLabel(p, picture, QStringLiteral("RAW+JPG"), Qt::AlignTop | Qt::AlignLeft, QColor(30, 90, 170, 220));
  const int heart = index.data(TPictureListModel::HeartRole).toInt();
  // A negative heart value draws no badge.
  if (heart >= 0)
    DrawLabel(p, picture, QStringLiteral("\u2665 %1%").arg(heart), Qt::AlignBottom | Qt::AlignRight,
              QColor(170, 30, 60, 220));
  // Restores the font, pen and brush changed above, so the next cell starts from the view's state.
  p.restore();
}

QPixmap TPictureDelegate::RejectedMark(int size, qreal ratio) {
  // The pixmap holds size times ratio device pixels and paints as size logical pixels; its
  // transparent fill leaves only the disc and cross visible.
  QPixmap mark(QSize(size, size) * ratio);
  mark.setDevicePixelRatio(ratio);
  mark.fill(Qt::transparent);
  QPainter p(&mark);
  PaintRejectedMark(p, QRect(0, 0, size, size));
  return mark;
}

QColor TPictureDelegate::RejectedColor() { return RejectedMarkColor(); }
