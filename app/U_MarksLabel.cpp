/*
 * Shows one picture's rating in a small transparent widget drawn by PaintMarks, with a tooltip
 * naming the rating; SetRating repaints only when the value changes.
 */
#include "app/U_MarksLabel.h"

#include "app/U_MarksPainter.h"

#include <QPainter>

TMarksLabel::TMarksLabel(int starSize, QWidget* parent) : QWidget(parent), fStarSize(starSize) {
  setAttribute(Qt::WA_TranslucentBackground);
  resize(sizeHint());
}

void TMarksLabel::SetRating(int rating) {
  if (rating == fRating) return;
  fRating = rating;
  setToolTip(rating < 0 ? QStringLiteral("Rejected")
                        : rating == 0 ? QStringLiteral("Not rated") : QStringLiteral("%1 of 5 stars").arg(rating));
  update();
}

// Two pixels wider than the stars to match the one-pixel inset in paintEvent: a star size of 16
// gives 82 by 20.
QSize TMarksLabel::sizeHint() const { return MarksSize(fStarSize) + QSize(2, 4); }

void TMarksLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintMarks(p, rect().adjusted(1, 0, -1, 0), fRating, fStarSize);
}
