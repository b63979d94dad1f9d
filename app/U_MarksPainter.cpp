/*
 * Draws the rating marks that the label and the cell painter share: a row of five stars filled up
 * to the rating, or a red disc with a white cross for a rejected picture. PaintMarks chooses
 * between them by the rating's sign, and each painter saves and restores the painter state around
 * its drawing.
 */
#include "app/U_MarksPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

// A five-pointed star in a unit square, made once.
const QPainterPath& UnitStar() {
  // Ten points alternate between an outer radius of 0.5 and an inner one of 0.2, 36 degrees apart;
  // the path is built on the first call and reused after that.
  static const QPainterPath star = [] {
    QPainterPath p;
    for (int i = 0; i < 10; ++i) {
      const double radius = i % 2 == 0 ? 0.5 : 0.2;
      const double angle = -M_PI / 2 + i * M_PI / 5;
      // Point 0 lies at -90 degrees, which is the top tip at (0.5, 0.02).
      const QPointF point(0.5 + radius * std::cos(angle), 0.52 + radius * std::sin(angle));
      if (i == 0) p.moveTo(point); else p.lineTo(point);
    }
    p.closeSubpath();
    return p;
  }();
  return star;
}

}  // namespace

QColor RejectedMarkColor() { return QColor(230, 40, 40); }

void PaintStarRow(QPainter& p, QPoint topLeft, int rating, int size) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 5; ++i) {
    QTransform t;
    t.translate(topLeft.x() + i * size, topLeft.y());
    t.scale(size, size);
    // A rating of 2 fills places 0 and 1 in gold and leaves the rest faint white.
    p.setBrush(i < rating ? QColor(255, 204, 0) : QColor(255, 255, 255, 60));
    p.drawPath(t.map(UnitStar()));
  }
  p.restore();
}

void PaintRejectedMark(QPainter& p, QRect disc) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(RejectedMarkColor());
  p.drawEllipse(disc);
  const int side = std::min(disc.width(), disc.height());
  // The stroke is an eighth of the disc's shorter side, at least 1.5: a 20-pixel disc gets 2.5.
  p.setPen(QPen(Qt::white, std::max(1.5, side / 8.0), Qt::SolidLine, Qt::RoundCap));
  const int inset = side / 3;
  p.drawLine(disc.topLeft() + QPoint(inset, inset), disc.bottomRight() - QPoint(inset, inset));
  p.drawLine(disc.topRight() + QPoint(-inset, inset), disc.bottomLeft() + QPoint(inset, -inset));
  p.restore();
}

QSize MarksSize(int size) { return QSize(5 * size, size); }

void PaintMarks(QPainter& p, QRect box, int rating, int size) {
  const int top = box.top() + (box.height() - size) / 2;
  if (rating < 0) {
    // The disc is a quarter larger than a star, so a size of 16 gives 20, centred on the box's
    // height.
    const int disc = size + size / 4;
    PaintRejectedMark(p, QRect(box.left(), box.top() + (box.height() - disc) / 2, disc, disc));
    return;
  }
  // Ratings above 5 draw five filled stars.
  PaintStarRow(p, QPoint(box.left(), top), std::min(rating, 5), size);
}
