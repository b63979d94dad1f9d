#pragma once
// The own rating of the picture shown, drawn in the bottom bar as the grid draws it: five
// star places, or the red mark of a rejected picture (U_MarksPainter).

#include <QWidget>

class TMarksLabel : public QWidget {
  Q_OBJECT
public:
  // starSize: the side of one star in device-independent pixels.
  TMarksLabel(int starSize, QWidget* parent = nullptr);

  int Rating() const { return fRating; }
  void SetRating(int rating);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int fStarSize;
  int fRating = 0;
};
